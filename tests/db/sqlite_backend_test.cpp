// What only the SQLite backend has to get right: the error table, routing a
// statement to the connection of its schema file, the schema files
// themselves (one per name however spelt, never created), statements naming
// two schema files, and transactions that SQLite rolls back by itself. The
// Oracle behaviour both backends share is tested in database_test.cpp.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/fsuid.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "db/runtime.h"
#include "db/schema_name.h"
#include "db/sql_hlp.h"
#include "db/sqlite/sqlite_dialect.h"
#include "db/sqlite/sqlite_errors.h"
#include "db/sqlite/sqlite_service.h"
#include "db/statement.h"
#include "support/backends.h"
#include "support/session.h"

namespace dralun {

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
      {SQLITE_PROTOCOL, "locking protocol", -1157},
      {SQLITE_CANTOPEN, "unable to open database file", -1157},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(oracleCodeForSqlite(c.resultCode, c.message), c.oracle) << c.message;
  }
}

TEST(SqliteErrors, TheSystemsReasonDecidesWhereAFileCouldNotBeUsed) {
  struct Case {
    int resultCode;
    int systemErrno;
    std::int32_t oracle;
  } cases[] = {
      {SQLITE_CANTOPEN, EACCES, -1031}, {SQLITE_CANTOPEN, EROFS, -16000},
      {SQLITE_CANTOPEN, ENOENT, -1157}, {SQLITE_IOERR_WRITE, ENOSPC, -1653},
      {SQLITE_IOERR_FSYNC, EIO, -1114}, {SQLITE_IOERR_SHMOPEN, EACCES, -1031},
      {SQLITE_BUSY, EACCES, -54},  // not a file failure: the number is a stale one
  };
  for (const Case& c : cases) {
    EXPECT_EQ(oracleCodeForSqlite(c.resultCode, "", c.systemErrno), c.oracle)
        << c.resultCode << " " << c.systemErrno;
  }
}

TEST(SqliteService, DirectoryAndLockWaitLimit) {
  struct Case {
    const char* service;
    bool valid;
    const char* directory;
    int busyTimeout;
  } cases[] = {
      {"sqlite:/srv/zeit/db", true, "/srv/zeit/db", 60000},
      {"sqlite:/srv/zeit/db?busy_timeout=300", true, "/srv/zeit/db", 300},
      {"sqlite:/srv/zeit/db?busy_timeout=0", true, "/srv/zeit/db", 0},
      {"sqlite:db?busy_timeout=2147483647", true, "db", 2147483647},
      {"sqlite:?busy_timeout=5", true, "", 5},  // no directory: the connect fails later
      {"sqlite:/db?", false, "", 0},
      {"sqlite:/db?busy_timeout", false, "", 0},
      {"sqlite:/db?busy_timeout=", false, "", 0},
      {"sqlite:/db?busy_timeout=-1", false, "", 0},
      {"sqlite:/db?busy_timeout=+1", false, "", 0},
      {"sqlite:/db?busy_timeout= 1", false, "", 0},
      {"sqlite:/db?busy_timeout=1s", false, "", 0},
      {"sqlite:/db?busy_timeout=2147483648", false, "", 0},
      {"sqlite:/db?busy_timeout=99999999999999999999", false, "", 0},
      {"sqlite:/db?busy_timeout=1&busy_timeout=2", false, "", 0},
      {"sqlite:/db?busy_timeout=1&", false, "", 0},
      {"sqlite:/db?BUSY_TIMEOUT=1", false, "", 0},
      {"sqlite:/db?timeout=1", false, "", 0},
      {"sqlite:/db?busy_timeout=1?x", false, "", 0},
      {"sqlite:/a?b", false, "", 0},  // a '?' always starts the parameters
  };
  for (const Case& c : cases) {
    SqliteService parsed;
    std::string reason;
    EXPECT_EQ(parseSqliteService(c.service, parsed, reason), c.valid) << c.service;
    if (c.valid) {
      EXPECT_EQ(parsed.directory, c.directory) << c.service;
      EXPECT_EQ(parsed.busyTimeoutMilliseconds, c.busyTimeout) << c.service;
    } else {
      EXPECT_FALSE(reason.empty()) << c.service;
      EXPECT_LE(reason.size(), 59u) << reason;  // room after "ORA-12154: " in the status
    }
  }
}

TEST(SqliteDialect, SchemaNamesAreTrimmedAndUpperCased) {
  EXPECT_EQ(sqliteSchemaName(" \tZiRodoro\r\n"), "ZIRODORO");
  EXPECT_EQ(sqliteSchemaName("werk_nord$1#"), "WERK_NORD$1#");
  EXPECT_TRUE(isPlainSqlName("WERK_NORD$1#"));
  for (const char* name : {"", "1A", "A/B", "A.B", "../A", "A B", "_A", " A"}) {
    EXPECT_FALSE(isPlainSqlName(name)) << name;
  }
}

TEST(SqliteDialect, QualifiersOfTheConnectionsSchemaBecomeMainAndOthersStayAsWritten) {
  struct Case {
    const char* oracle;
    const char* mainSchema;
    std::vector<std::optional<std::string>> tableSchemas;
    const char* sqlite;
  } cases[] = {
      {"select FtxDok into :b0:b1  from Zirodoro.Vrs102Whl where FtxWhl=:b2",
       "ZIRODORO",
       {"ZIRODORO"},
       "select FtxDok   from main.Vrs102Whl where FtxWhl=?1"},
      {"insert into VRS321BCH (BchUhr,BchFkt) values (to_date(:b2,'hh24miss'),sysdate)",
       "CLIENT_A",
       {std::nullopt},
       "insert into VRS321BCH (BchUhr,BchFkt) values (to_date(?1,'hh24miss'),sysdate())"},
      // A FROM list with aliases, a join and a subquery, and a three-part column name.
      {"select a.x into :o from ZIRODORO.T1 a, C1.T2 as b join T3 on 1=1, (select y from "
       "zirodoro.T4) c where ZIRODORO.T1.x = t.sysdate",
       "C1",
       {"ZIRODORO", "C1", std::nullopt, "ZIRODORO"},
       "select a.x  from ZIRODORO.T1 a, main.T2 as b join T3 on 1=1, (select y from "
       "zirodoro.T4) c where ZIRODORO.T1.x = t.sysdate"},
      {"select x into :o from C1.T1 where C1.T1.x = :b0",
       "C1",
       {"C1"},
       "select x  from main.T1 where main.T1.x = ?1"},
      {"update ZIRODORO.Vrs001Log set LogDat = sysdate where 'from X.Y' = :b0",
       "ZIRODORO",
       {"ZIRODORO"},
       "update main.Vrs001Log set LogDat = sysdate() where 'from X.Y' = ?1"},
  };
  for (const Case& c : cases) {
    const ParsedStatement statement = parsedStatement(c.oracle);
    EXPECT_EQ(sqliteTableSchemas(statement), c.tableSchemas) << c.oracle;
    EXPECT_EQ(sqliteStatementSql(statement, c.mainSchema), c.sqlite);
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
    return dbConnect(sqlSession(), "any", "thing", installation->service().c_str(), schema);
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

  std::string path(const char* schema) const { return directory + "/" + schema + ".db"; }

  std::unique_ptr<TestInstallation> installation;
  std::string directory;
};

// Another program's connection to a schema file, holding the locks of the
// transaction that `sql` begins until it ends.
class OtherProgram {
 public:
  OtherProgram(const std::string& path, const char* sql) {
    EXPECT_EQ(sqlite3_open_v2(path.c_str(), &database_, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(database_, sql, nullptr, nullptr, nullptr), SQLITE_OK) << path;
  }
  ~OtherProgram() { sqlite3_close_v2(database_); }  // rolls back

  OtherProgram(const OtherProgram&) = delete;
  OtherProgram& operator=(const OtherProgram&) = delete;

 private:
  sqlite3* database_ = nullptr;
};

// Milliseconds `action` took.
template <typename Action>
long long millisecondsOf(Action action) {
  const auto start = std::chrono::steady_clock::now();
  action();
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               start)
      .count();
}

// A lock that is not granted costs the wait once for the whole run, not
// once per record: the second wait finds the budget spent and fails at once,
// on whichever schema file it comes.
TEST_F(SqliteSession, LockWaitsShareOneBudgetForTheWholeRun) {
  const std::string service = installation->service() + "?busy_timeout=1500";
  ASSERT_EQ(dbConnect(sqlSession(), "any", "thing", service.c_str(), "CLIENT_A"), kSqlOk)
      << sqlStatus().message;
  {
    const OtherProgram clientWriter(path("CLIENT_A"), "BEGIN IMMEDIATE");
    const OtherProgram systemWriter(path("ZIRODORO"), "BEGIN IMMEDIATE");
    const long long firstWait = millisecondsOf([] { EXPECT_EQ(insertCostCentre("1"), -54); });
    EXPECT_NE(std::string(sqlStatus().message).find("database is locked"), std::string::npos)
        << sqlStatus().message;
    EXPECT_TRUE(sqlIsSessionFailure(sqlStatus().code));
    EXPECT_GE(firstWait, 1500);
    const long long secondWait = millisecondsOf([this] {
      EXPECT_EQ(run("insert into ZIRODORO.Vrs102Whl (FtxNumSpr,FtxWhl,FtxSpr) values (8,2,1)"),
                -54);
    });
    // Far below the budget, with room for a loaded machine.
    EXPECT_LT(secondWait, 750);
  }
  // Without a lock in the way nothing waits, and nothing was lost.
  EXPECT_EQ(insertCostCentre("2"), kSqlOk) << sqlStatus().message;
  EXPECT_EQ(dbCommit(sqlSession()), 1) << sqlStatus().message;
  EXPECT_EQ(installation->query("CLIENT_A", "select KstApz from O1003KSTSTELLE"),
            (std::vector<TestRow>{{"2"}}));
}

TEST_F(SqliteSession, OneFilePerSchemaHoweverSpeltAndNoneIsEverCreated) {
  std::ofstream(directory + "/GARBAGE.db") << "not a database, just text of some length";
  EXPECT_EQ(sqlConnect("a", "b", ("sqlite:" + directory + "/missing").c_str()), -12154);
  EXPECT_EQ(sqlConnect("a", "b", "sqlite:"), -12154);
  EXPECT_EQ(sqlConnect("a", "b", installation->service().append("?busy_timeout=x").c_str()),
            -12154);
  EXPECT_STREQ(sqlStatus().message,
               "ORA-12154: busy_timeout must be milliseconds, 0 to 2147483647");
  EXPECT_EQ(sqlConnect("a", "b", installation->service().append("?wait=1").c_str()), -12154);
  EXPECT_STREQ(sqlStatus().message, "ORA-12154: unknown service parameter: only busy_timeout=MS");
  ASSERT_EQ(connect("zirodoro"), kSqlOk) << sqlStatus().message;
  EXPECT_EQ(run("insert into ZiRodoro.Vrs102Whl (FtxNumSpr,FtxWhl,FtxSpr) values (8,1,1)"), kSqlOk);
  EXPECT_EQ(run("insert into Vrs102Whl (FtxNumSpr,FtxWhl,FtxSpr) values (8,2,1)"), kSqlOk);
  EXPECT_EQ(dbSetSchema(sqlSession(), "Client_A"), kSqlOk);
  EXPECT_EQ(run("insert into ZIRODORO.Vrs102Whl (FtxNumSpr,FtxWhl,FtxSpr) values (8,3,1)"), kSqlOk);
  EXPECT_EQ(dbSetSchema(sqlSession(), "NEWSCHEMA"), -1435);
  EXPECT_EQ(dbSetSchema(sqlSession(), "GARBAGE"), -1578);
  EXPECT_STREQ(sqlStatus().message, "ORA-01578: file is not a database");
  EXPECT_EQ(run("insert into NEWSCHEMA.T (a) values (1)"), -942);
  EXPECT_STREQ(sqlStatus().message,
               "ORA-00942: table or view does not exist: no file NEWSCHEMA.db");
  EXPECT_EQ(run("insert into O1003KSTSTELLE (KstApz) select FtxWhl from NEWSCHEMA.Vrs102Whl"),
            -942);
  EXPECT_EQ(dbCommit(sqlSession()), 1);
  EXPECT_EQ(installation->query("ZIRODORO", "select count(*) from Vrs102Whl")[0][0], "4");
  EXPECT_EQ(files(), (std::vector<std::string>{"CLIENT_A.db", "GARBAGE.db", "ZIRODORO.db"}));
}

// Each schema is a file on a connection of its own; a statement reaches only
// the file of one schema, as every statement of the program does.
TEST_F(SqliteSession, StatementNamingTwoSchemaFilesFindsNoTableOfTheOther) {
  ASSERT_EQ(connect("CLIENT_A"), kSqlOk) << sqlStatus().message;
  EXPECT_EQ(run("insert into O1003KSTSTELLE (KstApz,KstNum) select FtxWhl, FtxDok from "
                "ZIRODORO.Vrs102Whl, CLIENT_A.O1003KSTSTELLE x where x.KstApz is null or 1=1"),
            -942);
  EXPECT_STREQ(sqlStatus().message, "ORA-00942: no such table: ZIRODORO.Vrs102Whl");
  EXPECT_EQ(dbCommit(sqlSession()), 1);
  EXPECT_EQ(installation->query("CLIENT_A", "select count(*) from O1003KSTSTELLE")[0][0], "0");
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
  EXPECT_EQ(dbCommit(sqlSession()), 0);  // the commit does not pretend '1' was kept
  EXPECT_EQ(sqlStatus().code, -2091) << sqlStatus().message;
  // A failed commit keeps nothing since the last one, '2' neither.
  EXPECT_EQ(dbCommit(sqlSession()), 1);
  EXPECT_EQ(installation->query("CLIENT_A", "select count(*) from O1003KSTSTELLE")[0][0], "0");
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
  EXPECT_EQ(dbCommit(sqlSession()), 1);
  EXPECT_EQ(installation->query("ZIRODORO", "select count(*) from Vrs102Whl")[0][0], "3");
}

// Another program reading a rollback-journal file keeps the commit from
// writing it: the commit fails once the wait is used up, and the work
// stays uncommitted, so the run can be repeated.
TEST_F(SqliteSession, CommitThatAReaderKeepsWaitingFailsOnceTheWaitIsUsedUp) {
  installation->execute("CLIENT_A", "PRAGMA journal_mode=DELETE");
  const std::string service = installation->service() + "?busy_timeout=300";
  ASSERT_EQ(dbConnect(sqlSession(), "any", "thing", service.c_str(), "CLIENT_A"), kSqlOk)
      << sqlStatus().message;
  EXPECT_EQ(insertCostCentre("1"), kSqlOk) << sqlStatus().message;
  {
    const OtherProgram reader(path("CLIENT_A"), "BEGIN; SELECT count(*) FROM O1003KSTSTELLE");
    EXPECT_EQ(dbCommit(sqlSession()), 0);
    EXPECT_EQ(sqlStatus().code, -54) << sqlStatus().message;
    EXPECT_TRUE(sqlIsSessionFailure(sqlStatus().code));
  }
  sqlDisconnect();
  EXPECT_EQ(installation->query("CLIENT_A", "select count(*) from O1003KSTSTELLE")[0][0], "0");
}

// The system's file access with one fault: once armed, syncing a file whose
// name ends with `suffix` fails as a failing disk would. Registered as the
// default for as long as it lives, so the backend's connections use it.
class FailingSyncFiles {
 public:
  explicit FailingSyncFiles(std::string suffix) : suffix_(std::move(suffix)) {
    real_ = sqlite3_vfs_find(nullptr);
    vfs_ = *real_;
    vfs_.zName = "failing-sync";
    vfs_.szOsFile = static_cast<int>(sizeof(File)) + real_->szOsFile;
    vfs_.pAppData = this;
    vfs_.xOpen = &FailingSyncFiles::open;
    sqlite3_vfs_register(&vfs_, 1);
  }
  ~FailingSyncFiles() {
    sqlite3_vfs_unregister(&vfs_);
    sqlite3_vfs_register(real_, 1);
  }
  FailingSyncFiles(const FailingSyncFiles&) = delete;
  FailingSyncFiles& operator=(const FailingSyncFiles&) = delete;

  void arm(bool armed) { armed_ = armed; }

 private:
  struct File {
    sqlite3_file base;
    FailingSyncFiles* owner;
    bool watched;
    sqlite3_file* real() { return reinterpret_cast<sqlite3_file*>(this + 1); }
  };
  static File& file(sqlite3_file* base) { return *reinterpret_cast<File*>(base); }
  static sqlite3_file* real(sqlite3_file* base) { return file(base).real(); }

  static int open(sqlite3_vfs* vfs, sqlite3_filename name, sqlite3_file* base, int flags,
                  int* outFlags) {
    auto* self = static_cast<FailingSyncFiles*>(vfs->pAppData);
    File& opened = file(base);
    opened.base.pMethods = nullptr;
    opened.owner = self;
    const std::string path = name != nullptr ? name : "";
    opened.watched =
        path.size() >= self->suffix_.size() &&
        path.compare(path.size() - self->suffix_.size(), std::string::npos, self->suffix_) == 0;
    const int rc = self->real_->xOpen(self->real_, name, opened.real(), flags, outFlags);
    if (opened.real()->pMethods == nullptr) return rc;
    self->methods_ = *opened.real()->pMethods;
    self->methods_.xClose = [](sqlite3_file* f) { return real(f)->pMethods->xClose(real(f)); };
    self->methods_.xRead = [](sqlite3_file* f, void* b, int n, sqlite3_int64 o) {
      return real(f)->pMethods->xRead(real(f), b, n, o);
    };
    self->methods_.xWrite = [](sqlite3_file* f, const void* b, int n, sqlite3_int64 o) {
      return real(f)->pMethods->xWrite(real(f), b, n, o);
    };
    self->methods_.xTruncate = [](sqlite3_file* f, sqlite3_int64 size) {
      return real(f)->pMethods->xTruncate(real(f), size);
    };
    self->methods_.xSync = [](sqlite3_file* f, int syncFlags) {
      if (file(f).watched && file(f).owner->armed_) return SQLITE_IOERR_FSYNC;
      return real(f)->pMethods->xSync(real(f), syncFlags);
    };
    self->methods_.xFileSize = [](sqlite3_file* f, sqlite3_int64* size) {
      return real(f)->pMethods->xFileSize(real(f), size);
    };
    self->methods_.xLock = [](sqlite3_file* f, int lock) {
      return real(f)->pMethods->xLock(real(f), lock);
    };
    self->methods_.xUnlock = [](sqlite3_file* f, int lock) {
      return real(f)->pMethods->xUnlock(real(f), lock);
    };
    self->methods_.xCheckReservedLock = [](sqlite3_file* f, int* out) {
      return real(f)->pMethods->xCheckReservedLock(real(f), out);
    };
    self->methods_.xFileControl = [](sqlite3_file* f, int op, void* arg) {
      return real(f)->pMethods->xFileControl(real(f), op, arg);
    };
    self->methods_.xSectorSize = [](sqlite3_file* f) {
      return real(f)->pMethods->xSectorSize(real(f));
    };
    self->methods_.xDeviceCharacteristics = [](sqlite3_file* f) {
      return real(f)->pMethods->xDeviceCharacteristics(real(f));
    };
    self->methods_.xShmMap = [](sqlite3_file* f, int page, int size, int extend,
                                volatile void** memory) {
      return real(f)->pMethods->xShmMap(real(f), page, size, extend, memory);
    };
    self->methods_.xShmLock = [](sqlite3_file* f, int offset, int n, int lockFlags) {
      return real(f)->pMethods->xShmLock(real(f), offset, n, lockFlags);
    };
    self->methods_.xShmBarrier = [](sqlite3_file* f) { real(f)->pMethods->xShmBarrier(real(f)); };
    self->methods_.xShmUnmap = [](sqlite3_file* f, int deleteFlag) {
      return real(f)->pMethods->xShmUnmap(real(f), deleteFlag);
    };
    // Without memory mapping, which the files do not use.
    self->methods_.iVersion = 2;
    opened.base.pMethods = &self->methods_;
    return rc;
  }

  std::string suffix_;
  sqlite3_vfs* real_ = nullptr;
  sqlite3_vfs vfs_{};
  sqlite3_io_methods methods_{};
  bool armed_ = false;
};

// Once every file has written its work out, only a commit's last sync can
// still fail. When it fails on one file after another file has committed,
// the commit says it is in doubt and where it stopped, and the files after
// it keep nothing.
TEST_F(SqliteSession, CommitThatFailsAfterAnotherFileCommittedIsInDoubt) {
  installation->createClientSchema("CLIENT_B");
  FailingSyncFiles disk("/CLIENT_B.db-wal");
  ASSERT_EQ(connect("CLIENT_A"), kSqlOk) << sqlStatus().message;
  // Twice: the first commit starts the write-ahead logs, whose headers are
  // synced as the work is written out; the second one's sync is its commit.
  for (const char* place : {"1", "2"}) {
    for (const char* schema : {"CLIENT_A", "CLIENT_B"}) {
      ASSERT_EQ(dbSetSchema(sqlSession(), schema), kSqlOk) << sqlStatus().message;
      ASSERT_EQ(insertCostCentre(place), kSqlOk) << sqlStatus().message;
    }
    const std::string text = std::string(
                                 "insert into ZIRODORO.Vrs102Whl (FtxNumSpr,FtxWhl,FtxSpr) "
                                 "values (8,") +
                             place + ",1)";
    ASSERT_EQ(run(text.c_str()), kSqlOk) << sqlStatus().message;
    if (place[0] == '1') {
      ASSERT_EQ(dbCommit(sqlSession()), 1) << sqlStatus().message;
    }
  }
  disk.arm(true);
  EXPECT_EQ(dbCommit(sqlSession()), 0);
  EXPECT_EQ(sqlStatus().code, kSqlCommitInDoubt) << sqlStatus().message;
  EXPECT_EQ(std::string(sqlStatus().message).rfind("ORA-02054: commit stopped at CLIENT_B", 0), 0u)
      << sqlStatus().message;
  EXPECT_TRUE(sqlIsSessionFailure(sqlStatus().code));
  disk.arm(false);
  sqlDisconnect();
  EXPECT_EQ(installation->query("CLIENT_A", "select KstApz from O1003KSTSTELLE"),
            (std::vector<TestRow>{{"1"}, {"2"}}));
  EXPECT_EQ(installation->query("CLIENT_B", "select KstApz from O1003KSTSTELLE"),
            (std::vector<TestRow>{{"1"}}));
  EXPECT_EQ(installation->query("ZIRODORO", "select count(*) from Vrs102Whl")[0][0], "2");
}

// The program's own file access as a user who owns none of the files and
// whom the modes restrict: root's access no permission bit restricts, so a
// test run by root takes nobody's file-system user id for the while; any
// other user owns the files, and the modes below take from the owner too.
class AccessAsOtherUser {
 public:
  AccessAsOtherUser() {
    if (geteuid() != 0) return;
    setfsuid(kNobody);
    switched_ = true;
    usable_ = setfsuid(static_cast<uid_t>(-1)) == kNobody;
  }
  ~AccessAsOtherUser() {
    if (switched_) setfsuid(0);
  }
  bool usable() const { return usable_; }

  AccessAsOtherUser(const AccessAsOtherUser&) = delete;
  AccessAsOtherUser& operator=(const AccessAsOtherUser&) = delete;

 private:
  static constexpr uid_t kNobody = 65534;
  bool switched_ = false;
  bool usable_ = true;
};

void runOn(const std::string& file, const char* sql) {
  sqlite3* database = nullptr;
  EXPECT_EQ(sqlite3_open_v2(file.c_str(), &database, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(database, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sql;
  sqlite3_close_v2(database);
}

void setMode(const std::string& path, mode_t mode) {
  ASSERT_EQ(chmod(path.c_str(), mode), 0) << path;
}

// Whatever keeps a schema file from being used comes out as the Oracle
// number of its cause, with SQLite's (and the system's) reason in the
// message; only a file that is not there is "user does not exist".
TEST(SqliteSchemaFiles, FailuresNameTheirCause) {
  struct Case {
    const char* what;
    void (*spoil)(const std::string& directory);
    std::int32_t connectCode;  // the switch to CLIENT_A at connect
    std::int32_t insertCode;   // then an insert there, when the switch succeeded
    const char* message;       // part of the failing call's message
  } cases[] = {
      {"no file", [](const std::string& d) { std::filesystem::remove(d + "/CLIENT_A.db"); }, -1435,
       0, "no file CLIENT_A.db"},
      {"a directory in its place",
       [](const std::string& d) {
         std::filesystem::remove(d + "/CLIENT_A.db");
         std::filesystem::create_directory(d + "/CLIENT_A.db");
       },
       -1157, 0, "not a regular file"},
      {"not a database",
       [](const std::string& d) {
         std::ofstream(d + "/CLIENT_A.db", std::ios::trunc) << std::string(200, 'x');
       },
       -1578, 0, "file is not a database"},
      {"no table",
       [](const std::string& d) { runOn(d + "/CLIENT_A.db", "drop table O1003KSTSTELLE"); }, kSqlOk,
       -942, "no such table: O1003KSTSTELLE"},
      {"read-only file", [](const std::string& d) { setMode(d + "/CLIENT_A.db", 0444); }, kSqlOk,
       -16000, "attempt to write a readonly database"},
      {"read-only directory", [](const std::string& d) { setMode(d, 0555); }, -16000, 0,
       "readonly database (directory read-only)"},
      {"read-only directory, rollback journal",
       [](const std::string& d) {
         runOn(d + "/CLIENT_A.db", "PRAGMA journal_mode=DELETE");
         setMode(d, 0555);
       },
       kSqlOk, -16000, "readonly database (directory read-only)"},
      {"unreadable file", [](const std::string& d) { setMode(d + "/CLIENT_A.db", 0); }, -1031, 0,
       "Permission denied"},
      {"directory not searchable", [](const std::string& d) { setMode(d, 0666); }, -1031, 0,
       "Permission denied"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::unique_ptr<TestInstallation> installation = makeSqliteInstallation();
    const std::string directory = installation->service().substr(std::strlen("sqlite:"));
    installation->createClientSchema("CLIENT_A");
    // Everything open to the other user, until the case takes something away.
    setMode(directory, 0777);
    for (const char* file : {"/ZIRODORO.db", "/CLIENT_A.db"}) setMode(directory + file, 0666);
    c.spoil(directory);
    {
      const AccessAsOtherUser otherUser;
      if (!otherUser.usable()) GTEST_SKIP() << "cannot take another user's file access";
      const std::int32_t connected = connectTo(*installation, "CLIENT_A");
      EXPECT_EQ(connected, c.connectCode) << sqlStatus().message;
      if (connected == kSqlOk) {
        EXPECT_EQ(insertCostCentre("1"), c.insertCode);
      }
      EXPECT_NE(std::string(sqlStatus().message).find(c.message), std::string::npos)
          << sqlStatus().message;
      sqlDisconnect();
    }
    setMode(directory, 0700);  // so that the installation can be removed
  }
}

// The directory mounted again, read-only, over itself, until the end.
class ReadOnlyMount {
 public:
  explicit ReadOnlyMount(const std::string& directory) : directory_(directory) {
    if (mount(directory.c_str(), directory.c_str(), nullptr, MS_BIND, nullptr) != 0) {
      reason_ = std::strerror(errno);
      return;
    }
    mounted_ = true;
    if (mount(nullptr, directory.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) !=
        0) {
      reason_ = std::strerror(errno);
    }
  }
  ~ReadOnlyMount() {
    if (mounted_) umount2(directory_.c_str(), MNT_DETACH);
  }
  bool readOnly() const { return reason_.empty(); }
  const std::string& reason() const { return reason_; }

  ReadOnlyMount(const ReadOnlyMount&) = delete;
  ReadOnlyMount& operator=(const ReadOnlyMount&) = delete;

 private:
  std::string directory_;
  bool mounted_ = false;
  std::string reason_;
};

// A file system mounted read-only: a write-ahead-log file fails when it is
// opened (no -shm file can be made), a rollback-journal file when it is
// first written.
TEST(SqliteSchemaFiles, ReadOnlyFileSystemIsAReadOnlyDatabase) {
  const std::unique_ptr<TestInstallation> installation = makeSqliteInstallation();
  installation->createClientSchema("CLIENT_A");
  installation->createClientSchema("CLIENT_B");
  installation->execute("CLIENT_B", "PRAGMA journal_mode=DELETE");
  const std::string directory = installation->service().substr(std::strlen("sqlite:"));
  const ReadOnlyMount readOnly(directory);
  if (!readOnly.readOnly()) {
    GTEST_SKIP() << "cannot mount the directory read-only (needs CAP_SYS_ADMIN): "
                 << readOnly.reason();
  }
  EXPECT_EQ(connectTo(*installation, "CLIENT_A"), -16000);
  EXPECT_STREQ(sqlStatus().message,
               "ORA-16000: unable to open database file: Read-only file system");
  EXPECT_TRUE(sqlIsSessionFailure(sqlStatus().code));
  ASSERT_EQ(connectTo(*installation, "CLIENT_B"), kSqlOk) << sqlStatus().message;
  EXPECT_EQ(insertCostCentre("1"), -16000);
  EXPECT_STREQ(sqlStatus().message, "ORA-16000: attempt to write a readonly database");
  sqlDisconnect();
}

}  // namespace

}  // namespace dralun
