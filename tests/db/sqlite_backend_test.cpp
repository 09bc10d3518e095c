// What only the SQLite backend has to get right: the error table, routing a
// statement to the connection of its schema file, the schema files
// themselves (one per name however spelt, never created), statements naming
// two schema files, and transactions that SQLite rolls back by itself. The
// Oracle behaviour both backends share is tested in database_test.cpp.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "db/runtime.h"
#include "db/sql_hlp.h"
#include "db/sqlite/sqlite_dialect.h"
#include "db/sqlite/sqlite_errors.h"
#include "db/statement.h"
#include "support/backends.h"
#include "support/session.h"

namespace {

TEST(SqliteErrors, ResultCodesAndMessagesMapToOracleNumbers) {
  struct Case {
    int resultCode;
    const char* message;
    std::int32_t oracle;
  } cases[] = {
      {SQLITE_CONSTRAINT_UNIQUE, "UNIQUE constraint failed: T.a", -1},
      {SQLITE_CONSTRAINT_PRIMARYKEY, "", -1},
      {SQLITE_CONSTRAINT_NOTNULL, "NOT NULL constraint failed: T.a", -1400},
      {SQLITE_CONSTRAINT_CHECK, "CHECK constraint failed: x", -2290},
      {SQLITE_CONSTRAINT_TRIGGER, "boom", -20000},
      {SQLITE_BUSY_SNAPSHOT, "database is locked", -54},
      {SQLITE_FULL, "database or disk is full", -1653},
      {SQLITE_IOERR_WRITE, "disk I/O error", -1114},
      {SQLITE_NOTADB, "file is not a database", -1578},
      {SQLITE_READONLY_DBMOVED, "", -16000},
      {SQLITE_ERROR, "no such table: O1003KSTSTELLE", -942},
      {SQLITE_ERROR, "no such column: KstXyz", -904},
      {SQLITE_ERROR, "table VRS321BCH has no column named X", -904},
      {SQLITE_ERROR, "near \"form\": syntax error", -900},
      {SQLITE_ERROR, "something new", -600},
      {SQLITE_MISUSE, "bad parameter or other API misuse", -600},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(oracleCodeForSqlite(c.resultCode, c.message), c.oracle) << c.message;
  }
}

TEST(SqliteDialect, SchemaNamesAreTrimmedAndUpperCased) {
  EXPECT_EQ(sqliteSchemaName(" \tZiRodoro\r\n"), "ZIRODORO");
  EXPECT_EQ(sqliteSchemaName("werk_nord$1#"), "WERK_NORD$1#");
  EXPECT_TRUE(isSqliteSchemaName("WERK_NORD$1#"));
  for (const char* name : {"", "1A", "A/B", "A.B", "../A", "A B", "_A"}) {
    EXPECT_FALSE(isSqliteSchemaName(name)) << name;
  }
}

TEST(SqliteDialect, QualifiersOfTheConnectionsSchemaBecomeMainAndOthersAreAttachedNames) {
  struct Case {
    const char* oracle;
    const char* mainSchema;
    std::vector<std::optional<std::string>> tableSchemas;
    const char* sqlite;
    std::vector<std::string> otherSchemas;
  } cases[] = {
      {"select FtxDok into :b0:b1  from Zirodoro.Vrs102Whl where FtxWhl=:b2",
       "ZIRODORO",
       {"ZIRODORO"},
       "select FtxDok   from main.Vrs102Whl where FtxWhl=?1",
       {}},
      {"insert into VRS321BCH (BchUhr,BchFkt) values (to_date(:b2,'hh24miss'),sysdate)",
       "CLIENT_A",
       {std::nullopt},
       "insert into VRS321BCH (BchUhr,BchFkt) values (to_date(?1,'hh24miss'),sysdate())",
       {}},
      // A FROM list with aliases, a join and a subquery, and a three-part column name.
      {"select a.x into :o from ZIRODORO.T1 a, C1.T2 as b join T3 on 1=1, (select y from "
       "zirodoro.T4) c where ZIRODORO.T1.x = t.sysdate",
       "C1",
       {"ZIRODORO", "C1", std::nullopt, "ZIRODORO"},
       "select a.x  from \"ZIRODORO\".T1 a, main.T2 as b join T3 on 1=1, (select y from "
       "\"ZIRODORO\".T4) c where \"ZIRODORO\".T1.x = t.sysdate",
       {"ZIRODORO"}},
      {"update ZIRODORO.Vrs001Log set LogDat = sysdate where 'from X.Y' = :b0",
       "ZIRODORO",
       {"ZIRODORO"},
       "update main.Vrs001Log set LogDat = sysdate() where 'from X.Y' = ?1",
       {}},
  };
  for (const Case& c : cases) {
    const ParsedStatement statement = parsedStatement(c.oracle);
    EXPECT_EQ(sqliteTableSchemas(statement), c.tableSchemas) << c.oracle;
    std::vector<std::string> others;
    EXPECT_EQ(sqliteStatementSql(statement, c.mainSchema, others), c.sqlite);
    EXPECT_EQ(others, c.otherSchemas) << c.oracle;
  }
}

// --- On schema files -------------------------------------------------------------

class SqliteSession : public ::testing::Test {
 protected:
  void SetUp() override {
    installation = makeSqliteInstallation();
    installation->createClientSchema("CLIENT_A");
    directory = installation->service().substr(std::strlen("sqlite:"));
  }

  void TearDown() override { sqlDisconnect(); }

  std::int32_t connect(const char* schema) {
    return dbConnect("any", "thing", installation->service().c_str(), schema);
  }

  std::int32_t run(const char* sql) { return sqlRun(sql, nullptr, 0); }

  // The database files, without SQLite's companions (-wal, -shm, -journal).
  std::vector<std::string> files() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
      const std::string name = entry.path().filename().string();
      if (name.find(".db-") == std::string::npos) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  std::unique_ptr<TestInstallation> installation;
  std::string directory;
};

TEST_F(SqliteSession, OneFilePerSchemaHoweverSpeltAndNoneIsEverCreated) {
  std::ofstream(directory + "/GARBAGE.db") << "not a database, just text of some length";
  EXPECT_EQ(sqlConnect("a", "b", ("sqlite:" + directory + "/missing").c_str()), -12154);
  EXPECT_EQ(sqlConnect("a", "b", "sqlite:"), -12154);
  ASSERT_EQ(connect("zirodoro"), kSqlOk) << sqlStatus().message;
  EXPECT_EQ(run("insert into ZiRodoro.Vrs102Whl (FtxNumSpr,FtxWhl,FtxSpr) values (8,1,1)"), kSqlOk);
  EXPECT_EQ(run("insert into Vrs102Whl (FtxNumSpr,FtxWhl,FtxSpr) values (8,2,1)"), kSqlOk);
  EXPECT_EQ(dbSetSchema("Client_A"), kSqlOk);
  EXPECT_EQ(run("insert into ZIRODORO.Vrs102Whl (FtxNumSpr,FtxWhl,FtxSpr) values (8,3,1)"), kSqlOk);
  EXPECT_EQ(dbSetSchema("NEWSCHEMA"), -1435);
  EXPECT_EQ(dbSetSchema("GARBAGE"), -1435);
  EXPECT_NE(std::string(sqlStatus().message).find("not a database"), std::string::npos)
      << sqlStatus().message;
  EXPECT_EQ(run("insert into NEWSCHEMA.T (a) values (1)"), -942);
  EXPECT_EQ(run("insert into O1003KSTSTELLE (KstApz) select FtxWhl from NEWSCHEMA.Vrs102Whl"),
            -942);
  EXPECT_EQ(dbCommit(), 1);
  EXPECT_EQ(installation->query("ZIRODORO", "select count(*) from Vrs102Whl")[0][0], "4");
  EXPECT_EQ(files(), (std::vector<std::string>{"CLIENT_A.db", "GARBAGE.db", "ZIRODORO.db"}));
}

TEST_F(SqliteSession, StatementNamingTwoSchemaFilesAttachesTheOther) {
  ASSERT_EQ(connect("CLIENT_A"), kSqlOk) << sqlStatus().message;
  EXPECT_EQ(run("insert into O1003KSTSTELLE (KstApz,KstNum) select FtxWhl, FtxDok from "
                "ZIRODORO.Vrs102Whl, CLIENT_A.O1003KSTSTELLE x where x.KstApz is null or 1=1 "
                "union select FtxWhl, 'again' from Zirodoro.Vrs102Whl"),
            kSqlOk)
      << sqlStatus().message;
  EXPECT_EQ(dbCommit(), 1);
  EXPECT_EQ(installation->query("CLIENT_A", "select KstApz, KstNum from O1003KSTSTELLE"),
            (std::vector<TestRow>{{"1065", "again"}}));
}

TEST_F(SqliteSession, TransactionThatSqliteRollsBackItselfIsReportedTwice) {
  installation->execute("CLIENT_A",
                        "create trigger rollback_all before insert on O1003KSTSTELLE "
                        "when new.KstApz = 'X' begin select raise(rollback, 'rolled back'); end");
  ASSERT_EQ(connect("CLIENT_A"), kSqlOk) << sqlStatus().message;
  EXPECT_EQ(run("insert into O1003KSTSTELLE (KstApz) values ('1')"), kSqlOk);
  EXPECT_EQ(run("insert into O1003KSTSTELLE (KstApz) values ('X')"), -20000);
  EXPECT_NE(std::string(sqlStatus().message).find("transaction rolled back"), std::string::npos)
      << sqlStatus().message;
  EXPECT_EQ(run("insert into O1003KSTSTELLE (KstApz) values ('2')"), kSqlOk);
  EXPECT_EQ(dbCommit(), 0);  // the commit does not pretend '1' was kept
  EXPECT_EQ(sqlStatus().code, -2091) << sqlStatus().message;
  EXPECT_EQ(dbCommit(), 1);
  EXPECT_EQ(installation->query("CLIENT_A", "select KstApz from O1003KSTSTELLE"),
            (std::vector<TestRow>{{"2"}}));
}

TEST_F(SqliteSession, UncommittedWorkHoldsNoReadLockOnTheSystemSchema) {
  ASSERT_EQ(connect("CLIENT_A"), kSqlOk) << sqlStatus().message;
  char text[257] = {};
  std::int16_t indicator = 0;
  std::int32_t number = 1065;
  const HostVariable variables[] = {hostString(text, sizeof text, &indicator),
                                    hostInteger(&number)};
  ASSERT_EQ(
      sqlRun("select FtxDok into :b0:b1 from ZIRODORO.Vrs102Whl where FtxWhl=:b2", variables, 2),
      kSqlOk);
  EXPECT_EQ(run("insert into O1003KSTSTELLE (KstApz) values ('1')"), kSqlOk);
  // Another program writes the system schema while the run's transaction is
  // open: a read lock would make it wait (rollback journal), a read snapshot
  // would make the run's own write below fail (write-ahead log).
  installation->execute("ZIRODORO",
                        "insert into Vrs102Whl (FtxNumSpr,FtxWhl,FtxSpr) values (8,2,1)");
  EXPECT_EQ(run("insert into ZIRODORO.Vrs102Whl (FtxNumSpr,FtxWhl,FtxSpr) values (8,3,1)"), kSqlOk)
      << sqlStatus().message;
  EXPECT_EQ(dbCommit(), 1);
  EXPECT_EQ(installation->query("ZIRODORO", "select count(*) from Vrs102Whl")[0][0], "3");
}

}  // namespace
