// Stations of a line as separate zemprix-cli processes against one store and simulated boxes: the
// pool and records commands, stations sharing one PostgreSQL pool, and a station killed mid-run.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sys/wait.h>

#include "devices/devices.h"
#include "e2e_support.h"
#include "image/hexfile.h"
#include "image/hexlist.h"
#include "store/productionstore.h"
#include "store_support.h"

namespace {

class StoreStations : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        const TDevice& device = *DeviceList().FindDevice("COP8SBR9", 0x04);
        THexList img;
        img.SetSize(static_cast<uint32_t>(device.FlashSize()));
        uint32_t seed = 11;
        for (uint32_t a = 0; a < img.Size(); ++a) {
            seed = seed * 134775813u + 1;
            img.SetValue(a, static_cast<uint8_t>(1 + (seed >> 24) % 254));
        }
        ASSERT_EQ(TFileLoader::SaveFile(Path("in.hex"), img, ff_IntelHex32), 0);
    }
    std::string Path(const std::string& name) const { return dir_.path().toStdString() + "/" + name; }
    std::string Settings() const { return Path("settings"); }
    CliResult Cli(std::vector<std::string> args, const std::string& db)
    {
        args.insert(args.begin(), {"--no-settings", "--db", db});
        return RunCli(args, Settings());
    }
    std::vector<std::string> AutoArgs(const Boxsim& box, const std::string& db, const std::string& pool) const
    {
        return {"--no-settings", "--hardware", "com", "--device", "COP8SBR9", "--port", box.Path(), "--db", db,
                "--pool", pool, "--steps", "erase,program,verify,serial", "auto", Path("in.hex")};
    }

    QTemporaryDir dir_;
};

TEST_F(StoreStations, PoolsAreCreatedListedAndShownAndMistakesRefused)
{
    const std::string db = Path("line.sqlite");
    CliResult r = Cli({"pool", "create", "main", "--start", "0x1000", "--size", "2", "--at", "7F00", "--step", "2"}, db);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("main: start 4096, 2 bytes at 7F00h, step 2, next 4096"), std::string::npos) << r.out;
    r = Cli({"pool", "create", "main", "--start", "1", "--at", "100"}, db);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("already exists"), std::string::npos) << r.err;
    r = Cli({"--json", "pool", "list"}, db);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("\"pools\":[{\"name\":\"main\",\"start\":4096,\"size\":2,\"location\":32512,\"step\":2"),
              std::string::npos)
        << r.out;
    r = Cli({"pool", "show", "other"}, db);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("No serial-number pool \"other\""), std::string::npos) << r.err;
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"pool", "create", "x", "--start", "1"},
             {"pool", "create", "x", "--start", "1", "--at", "100", "--size", "5"},
             {"pool", "show"},
             {"pool", "drop", "x"},
             {"records", "all"},
             {"records", "--since", "yesterday"},
             {"records", "--csv", "--json"},
             {"devices", "--station", "a"}}) {
        r = Cli(args, db);
        EXPECT_EQ(r.exitCode, 2) << args.back() << r.err;
    }
    // A password never comes from a command line.
    r = RunCli({"--no-settings", "--db", "postgresql://u:secret@localhost/line", "pool", "list"}, Settings());
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("~/.pgpass or PGPASSWORD"), std::string::npos) << r.err;
}

TEST_F(StoreStations, AnUnreachableServerIsReportedWithItsReasonBeforeAnyBoard)
{
    Boxsim box({"--device", "COP8SBR9", "--log"});
    ASSERT_FALSE(box.Path().empty());
    const CliResult r = RunCli(AutoArgs(box, "postgresql://nobody@/line?host=" + Path("no-such-socket"), "main"),
                               Settings());
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("cannot connect"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("no-such-socket"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("Flash: Programming"), std::string::npos) << r.err;
}

TEST_F(StoreStations, AutoNumbersBoardsFromThePoolAndRecordsThemForTheQueries)
{
    const std::string db = Path("line.sqlite");
    ASSERT_EQ(Cli({"pool", "create", "main", "--start", "0x00AB", "--at", "7F00"}, db).exitCode, 0);
    Boxsim good({"--device", "COP8SBR9", "--strict"});
    Boxsim bad({"--device", "COP8SBR9", "--stuck-address", "0200"});
    ASSERT_FALSE(good.Path().empty());
    CliResult r = RunCli(AutoArgs(good, db, "main"), Settings());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    r = RunCli(AutoArgs(bad, db, "main"), Settings());
    EXPECT_EQ(r.exitCode, 3) << r.err;
    // reload as well: the number goes into the reloaded image, so the board carries it.
    std::vector<std::string> args = AutoArgs(good, db, "main");
    *std::find(args.begin(), args.end(), "erase,program,verify,serial") = "reload,erase,program,verify,serial";
    r = RunCli(args, Settings());
    ASSERT_EQ(r.exitCode, 0) << r.err;

    r = Cli({"records", "--csv"}, db);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find(",main,00AB,erase+program+verify+serial,ok,"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(",main,00AC,erase+program+verify+serial,verify failed,Program Flash: Verification Failed"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find(",main,00AD,reload+erase+program+verify+serial,ok,"), std::string::npos) << r.out;
    r = Cli({"--json", "records", "--serial", "0xAD"}, db);
    EXPECT_NE(r.out.find("\"serial\":\"00AD\""), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("\"serial\":\"00AB\""), std::string::npos) << r.out;
    r = Cli({"records", "summary", "--station", StationName()}, db);
    EXPECT_NE(r.out.find(StationName()), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("3       2       1       66.7"), std::string::npos) << r.out;
    r = Cli({"pool", "show", "main"}, db);
    EXPECT_NE(r.out.find("next 174; committed 2, reserved 0, released 0, spoiled 1"), std::string::npos) << r.out;
}

// A gang's boxes and plug-and-program draw from the store's pool too, board by board.
TEST_F(StoreStations, AGangAndPlugAndProgramTakeTheirNumbersFromThePool)
{
    const std::string db = Path("line.sqlite");
    ASSERT_EQ(Cli({"pool", "create", "main", "--start", "100", "--at", "7F00"}, db).exitCode, 0);
    Boxsim a({"--device", "COP8SBR9", "--strict"});
    Boxsim b({"--device", "COP8SBR9", "--strict", "--poke-file", Path("poke")});
    ASSERT_FALSE(a.Path().empty());
    ASSERT_FALSE(b.Path().empty());
    std::vector<std::string> gang = AutoArgs(a, db, "main");
    gang.insert(gang.begin(), {"--port", b.Path()});
    CliResult r = RunCli(gang, Settings());
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;

    // Plug and program: the board attached at the start is skipped, then two boards are plugged in.
    const pid_t cli = fork();
    if (cli == 0) {
        if (!std::freopen(Path("err").c_str(), "w", stderr) || !std::freopen(Path("out").c_str(), "w", stdout)) _exit(126);
        setenv("ZEMPRIX_SETTINGS_DIR", Settings().c_str(), 1);
        std::vector<std::string> args = AutoArgs(b, db, "main");
        args.push_back("--plug-and-prog");
        std::vector<char*> argv;
        const std::string exe = CliPath();
        argv.push_back(const_cast<char*>(exe.c_str()));
        for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        execv(exe.c_str(), argv.data());
        _exit(127);
    }
    auto poke = [&](const char* line) {
        std::ofstream(Path("poke.tmp")) << line << "\n";
        ASSERT_EQ(std::rename(Path("poke.tmp").c_str(), Path("poke").c_str()), 0);
    };
    ASSERT_TRUE(WaitForText(Path("err"), "Unplug ISP cable to program a target", 20)) << ReadAll(Path("err"));
    // The n-th time a line shows, so that each poke waits for the one before to be taken.
    auto waitForNth = [&](const std::string& text, int n) {
        for (int tries = 0; tries < 1000; ++tries) {
            const std::string err = ReadAll(Path("err"));
            int count = 0;
            for (size_t at = err.find(text); at != std::string::npos; at = err.find(text, at + 1)) ++count;
            if (count >= n) return true;
            usleep(20'000);
        }
        return false;
    };
    for (int board = 1; board <= 2; ++board) {
        poke("detach");
        ASSERT_TRUE(waitForNth("Waiting for Target Board", board)) << ReadAll(Path("err"));
        poke("attach");
        const std::string done = "Auto Program: Complete (" + std::to_string(board) + " devices programmed this session)";
        ASSERT_TRUE(WaitForText(Path("err"), done, 30)) << ReadAll(Path("err"));
    }
    kill(cli, SIGINT);
    int status = 0;
    waitpid(cli, &status, 0);
    auto store = OpenProductionStore(db);
    EXPECT_EQ(store->Numbers("main", "committed"), (std::vector<uint64_t>{100, 101, 102, 103}));
    EXPECT_TRUE(store->Numbers("main", "reserved").empty());
    std::set<std::string> serials;
    for (const TStoredBoard& record : store->Records({})) serials.insert(record.Serial);
    EXPECT_EQ(serials, (std::set<std::string>{"0064", "0065", "0066", "0067"}));
}

// A pool's number past its size, or a location the image cannot take, stops the board before the box
// writes anything; the used-up pool hands out nothing more.
TEST_F(StoreStations, AUsedUpPoolOrABadLocationIsRefusedBeforeTheBoxWrites)
{
    const std::string db = Path("line.sqlite");
    ASSERT_EQ(Cli({"pool", "create", "last", "--start", "0xFFFF", "--at", "7F00"}, db).exitCode, 0);
    ASSERT_EQ(Cli({"pool", "create", "edge", "--start", "1", "--at", "7FFF"}, db).exitCode, 0);
    Boxsim box({"--device", "COP8SBR9", "--strict"});
    ASSERT_FALSE(box.Path().empty());
    ASSERT_EQ(RunCli(AutoArgs(box, db, "last"), Settings()).exitCode, 0);
    CliResult r = RunCli(AutoArgs(box, db, "last"), Settings());
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("does not fit in the chosen size"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("Flash: Programming"), std::string::npos) << r.err;
    r = RunCli(AutoArgs(box, db, "edge"), Settings());
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("location 7FFFh is not valid for this image"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("Flash: Programming"), std::string::npos) << r.err;
    r = Cli({"pool", "list"}, db);
    EXPECT_NE(r.out.find("edge: start 1, 2 bytes at 7FFFh, step 1, next 1; committed 0, reserved 0"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("last: start 65535, 2 bytes at 7F00h, step 1, next 65536; committed 1, reserved 0"),
              std::string::npos)
        << r.out;
    // The board the used-up pool refused is recorded as failed; a bad pool stops before any board.
    r = Cli({"records", "--csv"}, db);
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 3) << r.out;
}

// Four stations share one PostgreSQL pool, each programming 50 boards; one box fails every board
// in its verification, after the number was written, so its numbers are spoiled.
TEST_F(StoreStations, FourProcessesShareOnePostgresPoolWithoutDuplicatesOrGaps)
{
    const std::string db = NewStore(TEngine::Postgres, dir_, "line");
    ASSERT_FALSE(db.empty());
    ASSERT_EQ(Cli({"pool", "create", "line", "--start", "1000", "--size", "2", "--at", "7F00"}, db).exitCode, 0);
    std::vector<std::unique_ptr<Boxsim>> boxes;
    for (int i = 0; i < 4; ++i) {
        std::vector<std::string> args = {"--device", "COP8SBR9"};
        if (i == 3) args.insert(args.end(), {"--stuck-address", "0200"});
        boxes.push_back(std::make_unique<Boxsim>(args));
        ASSERT_FALSE(boxes.back()->Path().empty());
    }
    constexpr int kBoards = 50;
    std::vector<pid_t> stations;
    for (int i = 0; i < 4; ++i) {
        const pid_t pid = fork();
        if (pid == 0) {
            int failures = 0;
            for (int board = 0; board < kBoards; ++board) {
                std::vector<std::string> args = AutoArgs(*boxes[static_cast<size_t>(i)], db, "line");
                *std::find(args.begin(), args.end(), "erase,program,verify,serial") = "program,serial";
                const CliResult r = RunCli(args, Settings());
                if (r.exitCode != (i == 3 ? 3 : 0)) ++failures;
            }
            _exit(failures > 0 ? 1 : 0);
        }
        stations.push_back(pid);
    }
    for (pid_t pid : stations) {
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    auto store = OpenProductionStore(db);
    const auto committed = store->Numbers("line", "committed");
    const auto spoiled = store->Numbers("line", "spoiled");
    EXPECT_EQ(committed.size(), 150u);
    EXPECT_EQ(spoiled.size(), 50u);
    EXPECT_TRUE(store->Numbers("line", "reserved").empty());
    std::set<uint64_t> all(committed.begin(), committed.end());
    all.insert(spoiled.begin(), spoiled.end());
    ASSERT_EQ(all.size(), 200u);
    EXPECT_EQ(*all.begin(), 1000u);
    EXPECT_EQ(*all.rbegin(), 1199u);
    // Every passed board carries a number of its own, and the records agree with the pool.
    const auto records = store->Records({});
    EXPECT_EQ(records.size(), 200u);
    std::set<int64_t> passed;
    for (const TStoredBoard& b : records)
        if (b.Result == "ok") {
            EXPECT_TRUE(passed.insert(b.SerialNumber).second) << b.SerialNumber;
        }
    EXPECT_EQ(passed.size(), 150u);
    for (uint64_t n : committed) EXPECT_EQ(passed.count(static_cast<int64_t>(n)), 1u) << n;
}

// A station killed while it programs: its finished boards keep their records, its number is never
// handed out again (spoiled when the station starts again), and no number is committed twice.
TEST_F(StoreStations, AStationKilledMidRunLosesNoRecordAndNeverReusesItsNumber)
{
    const std::string db = NewStore(TEngine::Postgres, dir_, "kill");
    ASSERT_EQ(Cli({"pool", "create", "p", "--start", "1", "--at", "7F00"}, db).exitCode, 0);
    Boxsim box({"--device", "COP8SBR9", "--pace"});
    ASSERT_FALSE(box.Path().empty());
    ASSERT_EQ(RunCli(AutoArgs(box, db, "p"), Settings()).exitCode, 0);

    const pid_t child = fork();
    if (child == 0) {
        if (!std::freopen(Path("err").c_str(), "w", stderr) || !std::freopen(Path("out").c_str(), "w", stdout)) _exit(126);
        setenv("ZEMPRIX_SETTINGS_DIR", Settings().c_str(), 1);
        const std::vector<std::string> args = AutoArgs(box, db, "p");
        std::vector<char*> argv;
        const std::string exe = CliPath();
        argv.push_back(const_cast<char*>(exe.c_str()));
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(exe.c_str(), argv.data());
        _exit(127);
    }
    ASSERT_TRUE(WaitForText(Path("err"), "Flash: Programming", 60)) << ReadAll(Path("err"));
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    {
        auto store = OpenProductionStore(db);
        EXPECT_EQ(store->Numbers("p", "reserved"), (std::vector<uint64_t>{2}));
        EXPECT_EQ(store->Records({}).size(), 1u);
    }
    // Its box's next run spoils the number the killed run may have left in its board.
    const CliResult r = RunCli(AutoArgs(box, db, "p"), Settings());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    auto store = OpenProductionStore(db);
    EXPECT_EQ(store->Numbers("p", "committed"), (std::vector<uint64_t>{1, 3}));
    EXPECT_EQ(store->Numbers("p", "spoiled"), (std::vector<uint64_t>{2}));
    EXPECT_TRUE(store->Numbers("p", "reserved").empty());
    const auto records = store->Records({});
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].Serial, "0001");
    EXPECT_EQ(records[1].Serial, "0003");
}

}  // namespace
