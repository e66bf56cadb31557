// Where the production store lives, as the user writes it: PostgreSQL URIs and SQLite paths.
#include <gtest/gtest.h>

#include "store/productionstore.h"
#include "test_support.h"

TEST(StoreLocation, PostgresUrisGiveHostPortUserDatabaseAndOptions)
{
    TStoreLocation l = ParseStoreLocation("postgresql://station@db.line.example:5433/line");
    EXPECT_EQ(l.Kind, TStoreLocation::kPostgres);
    EXPECT_EQ(l.User, "station");
    EXPECT_EQ(l.Host, "db.line.example");
    EXPECT_EQ(l.Port, 5433);
    EXPECT_EQ(l.Database, "line");
    EXPECT_EQ(l.Display(), "postgresql://station@db.line.example:5433/line");

    l = ParseStoreLocation("postgres://station@/line?host=/run/postgresql&sslmode=disable&connect_timeout=2");
    EXPECT_EQ(l.Host, "/run/postgresql");
    EXPECT_EQ(l.Port, -1);
    EXPECT_EQ(l.Options.at("sslmode"), "disable");
    EXPECT_EQ(l.Options.at("connect_timeout"), "2");
    EXPECT_EQ(l.Display(), "postgresql://station@/line?host=/run/postgresql");

    l = ParseStoreLocation("postgresql://%2Fvar%2Frun%2Fpg/line%20a");
    EXPECT_EQ(l.Host, "/var/run/pg");
    EXPECT_EQ(l.Database, "line a");

    l = ParseStoreLocation("postgresql://u@[::1]:6000/db");
    EXPECT_EQ(l.Host, "::1");
    EXPECT_EQ(l.Port, 6000);
    EXPECT_EQ(l.Display(), "postgresql://u@[::1]:6000/db");
}

TEST(StoreLocation, AnythingElseIsAnSqliteFile)
{
    TStoreLocation l = ParseStoreLocation("/srv/line/production.sqlite");
    EXPECT_EQ(l.Kind, TStoreLocation::kSqlite);
    EXPECT_EQ(l.Path, "/srv/line/production.sqlite");
    EXPECT_EQ(ParseStoreLocation("relative/p.db").Path, "relative/p.db");
}

TEST(StoreLocation, PasswordsAndWhatLibpqWouldMisreadAreRefused)
{
    for (const char* url : {"postgresql://u:secret@host/db", "postgresql://u@host/db?password=secret"})
        EXPECT_NE(ErrorOf([&] { ParseStoreLocation(url); }).find("~/.pgpass or PGPASSWORD"), std::string::npos) << url;
    for (const char* bad : {"mysql://u@host/db", "postgresql://u@host:99999/db", "postgresql://u@host:x/db",
                            "postgresql://u@host/db?sslmode=disable%20host=evil", "postgresql://u@host/db?service=x",
                            "postgresql://u@host/db%zz", "postgresql://u@[::1/db", ""})
        EXPECT_NE(ErrorOf([&] { ParseStoreLocation(bad); }), "(no exception)") << bad;
}
