// Runs that meet a fault on the way: a full disk, a read-only file, a lock
// someone else holds, a server that goes away, a backend ended at the
// commit, a parameter file that cannot be written, a kill before the final
// commit. Each run must stop with exit code 1 and say why, the database must
// hold exactly what the last commit held, the parameter file must be as it
// was or complete, and the same run repeated once the fault is gone must
// complete.
//
// The faults are real: tmpfs mounts (root), locks taken on connections of
// the test, a PostgreSQL cluster of the test's own that the test stops.
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <sqlite3.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "fault_postgres_server.h"
#include "fault_process.h"
#include "fault_tmpfs.h"
#include "installation_test.h"
#include "support/backends.h"
#include "support/installation.h"

namespace dralun {

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

const std::string kNorth = "KUNDE_NORD";
const std::string kSouth = "KUNDE_SUED";
const std::string kStopStart = "dralun: Abbruch wegen Datenbankfehler (";
const std::string kStopEnd = "); seit dem letzten Commit nichts gespeichert.\n";
constexpr int kPeople = 6;        // per client
constexpr int kRecordsADay = 12;  // alternately north and south
constexpr int kDays = 2;

// A fault that needs root, or a mount: skipped without, failed under CI.
#define SKIP_OR_FAIL_UNDER_CI(why)         \
  do {                                     \
    if (runningUnderCi()) FAIL() << (why); \
    GTEST_SKIP() << (why);                 \
  } while (false)

#define REQUIRE_ROOT()                                                              \
  do {                                                                              \
    if (!runningAsRoot()) SKIP_OR_FAIL_UNDER_CI("this fault needs root (a mount)"); \
  } while (false)

#define REQUIRE_MOUNTED(disk)                                       \
  do {                                                              \
    if (!(disk).mounted()) SKIP_OR_FAIL_UNDER_CI((disk).problem()); \
  } while (false)

// The end of a run's output, for failure messages.
std::string tail(const std::string& output) {
  return output.size() > 1500 ? "..." + output.substr(output.size() - 1500) : output;
}

std::string twoDigits(int value) {
  char text[4];
  std::snprintf(text, sizeof text, "%02d", value % 100);
  return text;
}

std::string personnelNumber(bool north, int person) {
  return std::to_string((north ? 4701 : 5801) + person);
}

// Bookings as stored: personnel number, date, time of day.
using Bookings = std::vector<TestRow>;

// A PostgreSQL connection of the test, as the program's login.
class PgConnection {
 public:
  PgConnection(const TestInstallation& installation, const std::string& schema) {
    const std::string service = installation.postgresUri();
    const std::string login = installation.login();
    const std::string password = installation.password();
    const char* keywords[] = {"dbname", "user", "password", "client_encoding", nullptr};
    const char* values[] = {service.c_str(), login.c_str(), password.c_str(), "WIN1252", nullptr};
    connection_ = PQconnectdbParams(keywords, values, 1);
    if (PQstatus(connection_) != CONNECTION_OK) {
      ADD_FAILURE() << "test connection: " << PQerrorMessage(connection_);
      return;
    }
    if (!schema.empty()) execute("SET search_path TO " + schema);
  }
  ~PgConnection() { PQfinish(connection_); }
  PgConnection(const PgConnection&) = delete;
  PgConnection& operator=(const PgConnection&) = delete;

  bool execute(const std::string& sql, std::vector<TestRow>* rows = nullptr) {
    PGresult* result = PQexec(connection_, sql.c_str());
    const ExecStatusType status = PQresultStatus(result);
    const bool ok = status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
    if (!ok) ADD_FAILURE() << "test connection: " << PQresultErrorMessage(result) << "in " << sql;
    for (int row = 0; ok && rows != nullptr && row < PQntuples(result); ++row) {
      TestRow values(static_cast<std::size_t>(PQnfields(result)));
      for (int column = 0; column < PQnfields(result); ++column) {
        if (!PQgetisnull(result, row, column))
          values[static_cast<std::size_t>(column)] = PQgetvalue(result, row, column);
      }
      rows->push_back(values);
    }
    PQclear(result);
    return ok;
  }

 private:
  PGconn* connection_ = nullptr;
};

// A SQLite connection of the test to one schema file.
class SqliteConnection {
 public:
  explicit SqliteConnection(const std::string& path) {
    if (sqlite3_open_v2(path.c_str(), &database_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
      ADD_FAILURE() << "cannot open " << path;
  }
  ~SqliteConnection() { sqlite3_close_v2(database_); }
  SqliteConnection(const SqliteConnection&) = delete;
  SqliteConnection& operator=(const SqliteConnection&) = delete;

  void execute(const std::string& sql) {
    char* error = nullptr;
    if (sqlite3_exec(database_, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK)
      ADD_FAILURE() << "test connection: " << (error ? error : "?") << " in " << sql;
    sqlite3_free(error);
  }

 private:
  sqlite3* database_ = nullptr;
};

const std::string kEarlier = "earlier line\n";

std::string badge(bool north, int person) {
  return std::to_string((north ? 1001 : 2001) + person);
}

// Two clients, KUNDE_NORD and KUNDE_SUED, with kPeople people each and
// workplace 12.
MasterData northAndSouth() {
  MasterData data{{kNorth, kSouth}, {}};
  data.statements.emplace_back("ZIRODORO",
                               "insert into Vrs112Mnd (MndLiz, MndNum, MndKon, MndSta, MndSch) "
                               "values ('00001', '001', 0, 0, '" +
                                   padded(kNorth) + "'), ('00001', '002', 0, 0, '" +
                                   padded(kSouth) + "')");
  std::string people;
  for (int person = 0; person < kPeople; ++person) {
    for (const bool north : {true, false}) {
      people += std::string(people.empty() ? "" : ", ") + "('" + badge(north, person) +
                "', '2024-01-01 00:00:00', NULL, 0, '" + personnelNumber(north, person) +
                "', '00001', '" + (north ? "001" : "002") + "')";
    }
  }
  data.statements.emplace_back(
      "ZIRODORO",
      "insert into Vrs301Asw (AswNum, AswGVo, AswGbi, AswSta, AswPnr, AswLiz, AswMnd) values " +
          people);
  data.statements.emplace_back(kNorth,
                               "insert into O1003KSTSTELLE (KstApz, KstNum, KstSta) values "
                               "('12', 'KST-N12', 0)");
  data.statements.emplace_back(kSouth,
                               "insert into O1003KSTSTELLE (KstApz, KstNum, KstSta) values "
                               "('12', 'KST-S12', 0)");
  return data;
}

// The faults' own tests make the installation themselves: on a PostgreSQL
// cluster of the test's own, which it may stop, or with the SQLite files on
// a disk of its choice. The reruns' tests use the shared test server.
class FaultRunTest : public InstallationTest {
 protected:
  explicit FaultRunTest(Making making = Making::ByTheTest)
      : InstallationTest(northAndSouth(), making) {}

  void TearDown() override {
    installation_.reset();
    server_.reset();
    InstallationTest::TearDown();
  }

  void prepare() override {
    writeSettings();
    writeSwipes();
  }

  // The installation, for SQLite in `sqliteParent` when given.
  void makeInstallation(const std::string& sqliteParent = "") {
    installation_.reset();
    server_.reset();
    if (testBackendOnPostgresServer(GetParam())) {
      server_ = std::make_unique<OwnPostgresServer>(loopbackTcp_);
      ASSERT_TRUE(server_->ready());
    }
    const char* tmpdir = std::getenv("TMPDIR");
    const std::string savedTmpdir = tmpdir != nullptr ? tmpdir : "";
    if (!sqliteParent.empty()) setenv("TMPDIR", sqliteParent.c_str(), 1);
    InstallationTest::makeInstallation();
    if (savedTmpdir.empty()) {
      unsetenv("TMPDIR");
    } else {
      setenv("TMPDIR", savedTmpdir.c_str(), 1);
    }
    ASSERT_NE(installation_, nullptr);
  }

  void writeSettings(const std::string& serviceSuffix = "") {
    writeSettingsFor(installation_->service() + serviceSuffix);
  }

  void writeSettingsFor(const std::string& service) {
    SettingsValues values = installationSettings("ZIRODORO ");
    values.net8 = service;
    writeSettingsFile(values);
  }

  // Two days of records, alternately for the two clients, each person once a
  // day; with `duplicate`, a second swipe of the first person in the same
  // minute, whose failed insert commits the one before it.
  void writeSwipes(bool duplicate = true) {
    std::vector<std::string> records;
    for (int i = 0; i < kRecordsADay * kDays; ++i) {
      const bool north = i % 2 == 0;
      const int person = (i / 2) % kPeople;
      const std::string b = badge(north, person);
      records.push_back(twoDigits(11 + i / kRecordsADay) + "0324" + "08" + twoDigits(i) + "00" + b +
                        std::string(13 - b.size(), ' ') + "0000012");
    }
    if (duplicate)
      records.push_back("110324080030" + badge(true, 0) + std::string(9, ' ') + "0000012");
    writeSource(records);
  }

  // What a complete run stores and appends.
  Bookings completeBookings(bool north) const {
    Bookings rows;
    for (int person = 0; person < kPeople; ++person) {
      for (int day = 0; day < kDays; ++day) {
        const int i = day * kRecordsADay + person * 2 + (north ? 0 : 1);
        rows.push_back({personnelNumber(north, person), "2024-03-" + twoDigits(11 + day),
                        "08:" + twoDigits(i) + ":00"});
      }
    }
    return rows;
  }

  std::string completeParameterLines() const {
    std::string lines;
    for (const bool north : {true, false}) {
      for (int person = 0; person < kPeople; ++person) {
        for (int day = 0; day < kDays; ++day) {
          const std::string pnr = personnelNumber(north, person);
          lines += padded(north ? kNorth : kSouth) + "," + pnr + std::string(8 - pnr.size(), ' ') +
                   "," + twoDigits(11 + day) + ".03.2024\n";
        }
      }
    }
    return lines;
  }

  std::vector<TestRow> query(const std::string& schema, const std::string& sql) {
    if (installation_->postgresUri().empty()) return installation_->query(schema, sql);
    std::vector<TestRow> rows;
    PgConnection connection(*installation_, schema);
    connection.execute(sql, &rows);
    return rows;
  }

  Bookings bookings(const std::string& schema) {
    Bookings rows = query(schema,
                          "select BchPnr, BchVon, BchUhr from VRS321BCH "
                          "order by BchPnr, BchVon, BchUhr");
    for (TestRow& row : rows) {
      if (row[1] && row[1]->size() >= 10) row[1] = row[1]->substr(0, 10);
      if (row[2] && row[2]->size() >= 8) row[2] = row[2]->substr(row[2]->size() - 8);
    }
    return rows;
  }

  std::size_t logRowCount() { return query("ZIRODORO", "select LogPnr from Vrs001Log").size(); }

  // The database holds what the commit after the duplicate's failed insert
  // held (`afterFirstCommit`), or nothing.
  void expectLastCommitOnly(bool afterFirstCommit) {
    const Bookings first{{personnelNumber(true, 0), "2024-03-11", "08:00:00"}};
    EXPECT_EQ(bookings(kNorth), afterFirstCommit ? first : Bookings{});
    EXPECT_EQ(bookings(kSouth), Bookings{});
    EXPECT_EQ(logRowCount(), afterFirstCommit ? 1u : 0u);
  }

  ProgramRun run(const std::string& parameterFile = "") {
    RunningProgram program(
        DRALUN_BINARY,
        {settingsPath(), sourcePath(), parameterFile.empty() ? parameterPath() : parameterFile});
    return program.finish();
  }

  static void expectStopped(const ProgramRun& run, const std::string& oracleCode) {
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.errors, "");
    EXPECT_EQ(run.output.find("dralun: Ende."), std::string::npos) << tail(run.output);
    const std::size_t lastLine = run.output.rfind('\n', run.output.size() - 2) + 1;
    const std::string last = run.output.substr(lastLine);
    EXPECT_EQ(last.substr(0, kStopStart.size()), kStopStart) << tail(run.output);
    EXPECT_EQ(last.find(kStopStart + "ORA-" + oracleCode + ":"), 0u) << last;
    ASSERT_GE(last.size(), kStopEnd.size()) << tail(run.output);
    EXPECT_EQ(last.substr(last.size() - kStopEnd.size()), kStopEnd) << tail(run.output);
  }

  void expectParameterFileUnchangedOrComplete(const std::string& before,
                                              const std::string& path = "") {
    const std::string now = readFileBytes(path.empty() ? parameterPath() : path);
    EXPECT_TRUE(now == before || now == before + completeParameterLines()) << now;
  }

  // The same run again, the fault removed: it completes, and the parameter
  // file holds its lines once after what it held before the first run
  // (`original`), whether that run had appended them or not.
  void expectRepeatedRunCompletes(const std::string& parameterFile = "",
                                  const std::string& original = kEarlier) {
    const std::string path = parameterFile.empty() ? parameterPath() : parameterFile;
    const ProgramRun again = run(path);
    EXPECT_EQ(again.exitCode, 0) << tail(again.output);
    EXPECT_EQ(again.errors, "");
    ASSERT_GE(again.output.size(), 14u);
    EXPECT_EQ(again.output.substr(again.output.size() - 14), "dralun: Ende.\n")
        << tail(again.output);
    EXPECT_EQ(bookings(kNorth), completeBookings(true));
    EXPECT_EQ(bookings(kSouth), completeBookings(false));
    EXPECT_EQ(readFileBytes(path), original + completeParameterLines());
  }

  std::string sqliteFile(const std::string& schema) const {
    const std::string service = installation_->service();
    return service.substr(std::string("sqlite:").size()) + "/" + schema + ".db";
  }

  void useRollbackJournal() {
    for (const std::string& schema : {std::string("ZIRODORO"), kNorth, kSouth})
      SqliteConnection(sqliteFile(schema)).execute("PRAGMA journal_mode = DELETE");
  }

  // Asks the server for one value every 20 ms until `done` holds for it:
  // the value, or nothing after 20 s. Asked outside any transaction: one
  // sees the same activity throughout.
  static std::optional<std::string> pollServer(
      const TestInstallation& installation, const std::string& sql,
      const std::function<bool(const std::string&)>& done) {
    PgConnection observer(installation, "");
    for (int attempt = 0; attempt < 1000; ++attempt) {
      std::vector<TestRow> rows;
      observer.execute(sql, &rows);
      if (!rows.empty() && rows[0][0] && done(*rows[0][0])) return rows[0][0];
      std::this_thread::sleep_for(milliseconds(20));
    }
    return std::nullopt;
  }

  // Waits until a session of the program waits for a lock on the server.
  static bool waitForLockWait(const TestInstallation& installation) {
    return pollServer(installation,
                      "select count(*) from pg_stat_activity where datname = current_database() "
                      "and wait_event_type = 'Lock'",
                      [](const std::string& count) { return count != "0"; })
        .has_value();
  }

  // The server process of the program's session, once it sleeps in
  // pg_sleep; 0 when it does not.
  static int programBackendSleeping(const TestInstallation& installation) {
    const std::optional<std::string> pid =
        pollServer(installation,
                   "select pid from pg_stat_activity where datname = current_database() and "
                   "wait_event = 'PgSleep'",
                   [](const std::string&) { return true; });
    return pid ? std::stoi(*pid) : 0;
  }

  // Until the server has ended the sessions of programs gone or cut off.
  static void waitForProgramSessionsToEnd(const TestInstallation& installation) {
    EXPECT_TRUE(pollServer(installation,
                           "select count(*) from pg_stat_activity where application_name = "
                           "'dralun'",
                           [](const std::string& count) { return count == "0"; }))
        << "a session of the program is still there";
  }

  // Until the server has ended the sessions of killed programs (with them
  // their locks); the test's own connections must be closed.
  void waitForProgramSessionsToEnd() {
    PgConnection observer(*installation_, "");
    for (int attempt = 0; attempt < 200; ++attempt) {
      std::vector<TestRow> rows;
      observer.execute(
          "select count(*) from pg_stat_activity where datname = current_database() and "
          "pid <> pg_backend_pid() and backend_type = 'client backend'",
          &rows);
      if (!rows.empty() && rows[0][0] && *rows[0][0] == "0") return;
      std::this_thread::sleep_for(milliseconds(50));
    }
    ADD_FAILURE() << "the program's session did not end";
  }

  static bool waitForFile(const std::string& path, const std::string& contents) {
    for (int attempt = 0; attempt < 400; ++attempt) {
      if (readFileBytes(path) == contents) return true;
      std::this_thread::sleep_for(milliseconds(50));
    }
    return false;
  }

  // The installation's database on the test's own server, over TCP; through
  // the driver, by a data source of its own (the service has little room).
  std::string loopbackService() const {
    const std::string service = installation_->service();
    if (throughOdbc()) {
      const std::string name = "dralun-tcp" + std::to_string(server_->tcpPort());
      std::ofstream(std::getenv("ODBCINI"), std::ios::app)
          << "\n[" << name << "]\nDriver=" << kOdbcTestPostgresDriver
          << "\nServername=127.0.0.1\nPort=" << server_->tcpPort()
          << "\nDatabase=" << service.substr(service.find("Database=") + 9) << "\n";
      return "odbc:DSN=" + name;
    }
    const std::size_t name = service.find(":///") + 4;
    return "postgresql://127.0.0.1:" + std::to_string(server_->tcpPort()) + "/" +
           service.substr(name, service.find('?') - name);
  }

  // The service names an ODBC data source: its options follow its own form.
  bool throughOdbc() const { return installation_->service().rfind("odbc:", 0) == 0; }

  bool onlyFiles() const { return installation_->capabilities().filesInADirectory; }

  bool loopbackTcp_ = false;
  std::unique_ptr<OwnPostgresServer> server_;
};

class SqliteFaultTest : public FaultRunTest {};
class PostgresFaultTest : public FaultRunTest {};
// The same server directly and through its ODBC driver.
class PostgresServerFaultTest : public FaultRunTest {};

TEST_P(SqliteFaultTest, DiskFullDuringInserts) {
  REQUIRE_ROOT();
  TmpfsMount disk(2048);
  REQUIRE_MOUNTED(disk);
  makeInstallation(disk.path());
  // A rollback journal takes its pages when a statement changes one.
  useRollbackJournal();
  writeFileBytes(parameterPath(), kEarlier);
  ASSERT_TRUE(disk.fill());

  expectStopped(run(), "01653");
  expectLastCommitOnly(false);
  expectParameterFileUnchangedOrComplete(kEarlier);

  disk.makeRoom();
  expectRepeatedRunCompletes();
}

TEST_P(SqliteFaultTest, DiskFullDuringCommit) {
  REQUIRE_ROOT();
  TmpfsMount disk(2048);
  REQUIRE_MOUNTED(disk);
  makeInstallation(disk.path());
  writeFileBytes(parameterPath(), kEarlier);
  {
    // Open connections keep the write-ahead logs and their index files in
    // place, so the program's connects need no room: its first write is the
    // log at a commit.
    SqliteConnection zirodoro(sqliteFile("ZIRODORO")), north(sqliteFile(kNorth)),
        south(sqliteFile(kSouth));
    for (SqliteConnection* connection : {&zirodoro, &north, &south})
      connection->execute("select count(*) from sqlite_master");
    ASSERT_TRUE(disk.fill());

    expectStopped(run(), "01653");
  }
  expectLastCommitOnly(false);
  expectParameterFileUnchangedOrComplete(kEarlier);

  disk.makeRoom();
  expectRepeatedRunCompletes();
}

TEST_P(SqliteFaultTest, ReadOnlySchemaFile) {
  makeInstallation();
  useRollbackJournal();
  writeFileBytes(parameterPath(), kEarlier);
  // The south file: the north bookings, which sort first, and the commit
  // after the duplicate get through.
  const std::string south = sqliteFile(kSouth);
  // Root writes whatever the mode says: a read-only bind mount of the one
  // file stops it too.
  const bool bound = runningAsRoot();
  if (bound) {
    ASSERT_EQ(mount(south.c_str(), south.c_str(), nullptr, MS_BIND, nullptr), 0);
    ASSERT_EQ(mount(nullptr, south.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr), 0);
  } else {
    ASSERT_EQ(chmod(south.c_str(), 0444), 0);
  }

  const ProgramRun stopped = run();
  if (bound) {
    umount2(south.c_str(), MNT_DETACH);
  } else {
    chmod(south.c_str(), 0644);
  }
  expectStopped(stopped, "16000");
  expectLastCommitOnly(true);
  expectParameterFileUnchangedOrComplete(kEarlier);

  expectRepeatedRunCompletes();
}

TEST_P(SqliteFaultTest, WriteLockHeldByAnotherConnection) {
  makeInstallation();
  writeSettings("?busy_timeout=300");
  writeFileBytes(parameterPath(), kEarlier);
  {
    SqliteConnection holder(sqliteFile(kSouth));
    holder.execute("BEGIN IMMEDIATE");
    RunningProgram program(DRALUN_BINARY, {settingsPath(), sourcePath(), parameterPath()});
    const ProgramRun stopped = program.finish(seconds(30));
    // One wait of the configured length for the run, not one per record.
    EXPECT_LT(program.elapsed(), seconds(5));
    expectStopped(stopped, "00054");
    holder.execute("ROLLBACK");
  }
  expectLastCommitOnly(true);
  expectParameterFileUnchangedOrComplete(kEarlier);

  expectRepeatedRunCompletes();
}

TEST_P(SqliteFaultTest, KilledAfterTheParameterFileBeforeTheFinalCommit) {
  makeInstallation();
  useRollbackJournal();
  // No commit before the final one, which the held read lock keeps waiting.
  writeSwipes(false);
  writeSettings("?busy_timeout=20000");
  writeFileBytes(parameterPath(), kEarlier);
  {
    SqliteConnection reader(sqliteFile(kNorth));
    reader.execute("BEGIN; select count(*) from VRS321BCH");
    RunningProgram program(DRALUN_BINARY, {settingsPath(), sourcePath(), parameterPath()});
    EXPECT_TRUE(waitForFile(parameterPath(), kEarlier + completeParameterLines()));
    program.kill(SIGKILL);
    program.finish();
    reader.execute("COMMIT");
  }
  expectLastCommitOnly(false);
  expectParameterFileUnchangedOrComplete(kEarlier);

  expectRepeatedRunCompletes();
}

// A reader keeps the second file (KUNDE_SUED) from committing: the first
// (KUNDE_NORD) must not keep its part of the commit either.
TEST_P(SqliteFaultTest, FinalCommitRefusedOnTheSecondFile) {
  makeInstallation();
  useRollbackJournal();
  writeSwipes(false);
  writeSettings("?busy_timeout=300");
  writeFileBytes(parameterPath(), kEarlier);
  {
    SqliteConnection reader(sqliteFile(kSouth));
    reader.execute("BEGIN; select count(*) from VRS321BCH");
    expectStopped(run(), "00054");
    reader.execute("COMMIT");
  }
  expectLastCommitOnly(false);
  expectParameterFileUnchangedOrComplete(kEarlier);

  expectRepeatedRunCompletes();
}

// The parameter file is no database file: the same on both backends.
TEST_P(FaultRunTest, ParameterFileOnAFileSystemThatFills) {
  REQUIRE_ROOT();
  TmpfsMount disk(256);
  REQUIRE_MOUNTED(disk);
  makeInstallation();
  // Exactly one page: the first appended byte needs another.
  std::string before;
  while (before.size() + 41 <= 4096) before += padded(kNorth) + ",4700    ,01.01.2024\n";
  before += std::string(4096 - before.size() - 1, '#') + "\n";
  const std::string path = disk.path() + "/plq.parm";
  writeFileBytes(path, before);
  ASSERT_TRUE(disk.fill());

  const ProgramRun stopped = run(path);
  EXPECT_EQ(stopped.exitCode, 1);
  const std::string message = "Fehler beim Schreiben der Datei: " + path + "\n";
  ASSERT_GE(stopped.output.size(), message.size());
  EXPECT_EQ(stopped.output.substr(stopped.output.size() - message.size()), message);
  EXPECT_EQ(readFileBytes(path), before);
  expectLastCommitOnly(true);

  disk.makeRoom();
  expectRepeatedRunCompletes(path, before);
}

// The rejects file on a disk that is full: the run stops before its final
// commit, and an earlier rejects file and its reasons stay whole.
TEST_P(FaultRunTest, RejectsFileOnAFileSystemThatFills) {
  REQUIRE_ROOT();
  TmpfsMount disk(256);
  REQUIRE_MOUNTED(disk);
  makeInstallation();
  writeFileBytes(parameterPath(), kEarlier);
  const std::string rejects = disk.path() + "/ksw.rej";
  const std::string earlier(32, 'x');
  writeFileBytes(rejects, earlier);
  writeFileBytes(rejects + ".reasons", "1;-1;insert;earlier\n");
  ASSERT_TRUE(disk.fill());
  struct UnsetLater {
    ~UnsetLater() { unsetenv("DRALUN_REJECTS"); }
  } unsetLater;
  setenv("DRALUN_REJECTS", rejects.c_str(), 1);

  const ProgramRun stopped = run();
  EXPECT_EQ(stopped.exitCode, 1);
  const std::string message = "Fehler beim Schreiben der Datei: " + rejects + "\n";
  ASSERT_GE(stopped.output.size(), message.size());
  EXPECT_EQ(stopped.output.substr(stopped.output.size() - message.size()), message);
  EXPECT_EQ(readFileBytes(rejects), earlier);
  EXPECT_EQ(readFileBytes(rejects + ".reasons"), "1;-1;insert;earlier\n");
  EXPECT_EQ(filesIn(disk.path()),
            (std::vector<std::string>{"filler", "ksw.rej", "ksw.rej.reasons"}));
  expectLastCommitOnly(true);
  expectParameterFileUnchangedOrComplete(kEarlier);

  // Repeated, the first booking is stored already, by the stopped run: of
  // it and its second swipe in the same minute, the one inserted second is
  // the one reject.
  disk.makeRoom();
  expectRepeatedRunCompletes();
  const std::string source = readFileBytes(sourcePath());
  const std::string rejected = readFileBytes(rejects);
  EXPECT_TRUE(rejected == source.substr(0, 32) || rejected == source.substr(source.size() - 32))
      << rejected;
}

// The installation's own lock_timeout, short here, stands against the
// program's minute: in the URI's options for libpq, on the database through
// ODBC.
TEST_P(PostgresServerFaultTest, WriteLockHeldByAnotherConnection) {
  makeInstallation();
  if (!throughOdbc()) {
    writeSettings("&options=-clock_timeout%3D300");
  } else {
    alterTestDatabase(*installation_, "set lock_timeout = 300");
  }
  writeFileBytes(parameterPath(), kEarlier);
  {
    PgConnection holder(*installation_, "kunde_sued");
    holder.execute("BEGIN");
    holder.execute("LOCK TABLE vrs321bch IN EXCLUSIVE MODE");
    RunningProgram program(DRALUN_BINARY, {settingsPath(), sourcePath(), parameterPath()});
    const ProgramRun stopped = program.finish(seconds(30));
    EXPECT_LT(program.elapsed(), seconds(5));
    expectStopped(stopped, "00054");
    holder.execute("ROLLBACK");
  }
  expectLastCommitOnly(true);
  expectParameterFileUnchangedOrComplete(kEarlier);

  writeSettings();
  expectRepeatedRunCompletes();
}

// Another session holds the badge assignments during the lookup pass: the
// first person lookup, whichever way the program asks it, waits once and
// stops the run as the statement as written does, on both paths.
TEST_P(PostgresServerFaultTest, AssignmentTableLockedDuringTheLookupPass) {
  makeInstallation();
  alterTestDatabase(*installation_, "set lock_timeout = 300");
  writeFileBytes(parameterPath(), kEarlier);
  std::string plainOutput;
  for (const bool plain : {true, false}) {
    SCOPED_TRACE(plain ? "plain path" : "fast path");
    const int waitsBefore = server_->timesLogged("canceling statement due to lock timeout");
    PgConnection holder(*installation_, "");
    holder.execute("BEGIN");
    holder.execute("LOCK TABLE zirodoro.vrs301asw IN ACCESS EXCLUSIVE MODE");
    if (plain) setenv("DRALUN_PLAIN_PATH", "1", 1);
    RunningProgram program(DRALUN_BINARY, {settingsPath(), sourcePath(), parameterPath()});
    unsetenv("DRALUN_PLAIN_PATH");
    const ProgramRun stopped = program.finish(seconds(60));
    holder.execute("ROLLBACK");
    expectStopped(stopped, "00054");
    EXPECT_NE(stopped.output.find("Zur Ausweisnummer (1001) konnte keine"), std::string::npos)
        << tail(stopped.output);
    EXPECT_EQ(server_->timesLogged("canceling statement due to lock timeout") - waitsBefore, 1);
    if (plain) plainOutput = stopped.output;
    EXPECT_EQ(stopped.output, plainOutput);
    expectLastCommitOnly(false);
    expectParameterFileUnchangedOrComplete(kEarlier);
  }
  expectRepeatedRunCompletes();
}

// The south bookings' table lives on a small disk of its own (a tablespace):
// the north bookings, which sort first, and the commit after the duplicate
// get through, the first south insert finds no room.
TEST_P(PostgresFaultTest, DiskFullDuringInserts) {
  REQUIRE_ROOT();
  TmpfsMount disk(1024);
  REQUIRE_MOUNTED(disk);
  makeInstallation();
  const std::string location = disk.path() + "/tablespace";
  ASSERT_EQ(mkdir(location.c_str(), 0700), 0);
  ASSERT_TRUE(server_->giveToServerUser(location));
  ASSERT_TRUE(server_->executeAsSuperuser("CREATE TABLESPACE small LOCATION '" + location + "'"));
  ASSERT_TRUE(
      server_->executeAsSuperuser("GRANT CREATE ON TABLESPACE small TO " + installation_->login()));
  installation_->execute(kSouth, "alter table vrs321bch set tablespace small");
  writeFileBytes(parameterPath(), kEarlier);
  ASSERT_TRUE(disk.fill());

  expectStopped(run(), "01653");
  expectLastCommitOnly(true);
  expectParameterFileUnchangedOrComplete(kEarlier);

  disk.makeRoom();
  expectRepeatedRunCompletes();
  // The server lets go of the disk before it goes.
  installation_.reset();
  server_.reset();
}

// Sessions of the database default to read-only transactions: the run's
// first write, the record of its start in the imports' table, fails before
// the first record is read.
TEST_P(PostgresFaultTest, ReadOnlyDatabase) {
  makeInstallation();
  writeFileBytes(parameterPath(), kEarlier);
  // For new sessions: the installation's own connection stays as it was.
  alterTestDatabase(*installation_, "set default_transaction_read_only = on");

  const ProgramRun stopped = run();
  expectStopped(stopped, "16000");
  EXPECT_EQ(stopped.output.find("eingelesen."), std::string::npos);
  expectLastCommitOnly(false);
  expectParameterFileUnchangedOrComplete(kEarlier);

  alterTestDatabase(*installation_, "reset default_transaction_read_only");
  expectRepeatedRunCompletes();
}

// The program waits for a lock at the chosen point, and the server stops
// under it; started again, the run is repeated. Through the ODBC driver the
// insert that waits is one of an array of inserts.
TEST_P(PostgresServerFaultTest, ServerStoppedDuringTheLookupPassAndTheInsertPass) {
  struct Case {
    const char* name;
    const char* lock;
    bool inInsertPass;
  };
  const Case cases[] = {
      // Keeps the first cost centre lookup of a south record waiting.
      {"lookup pass", "LOCK TABLE o1003kststelle IN ACCESS EXCLUSIVE MODE", false},
      // The north bookings sort first; the first south insert waits.
      {"insert pass", "LOCK TABLE vrs321bch IN EXCLUSIVE MODE", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    startAfresh();
    makeInstallation();
    writeFileBytes(parameterPath(), kEarlier);
    {
      PgConnection holder(*installation_, "kunde_sued");
      holder.execute("BEGIN");
      holder.execute(c.lock);
      RunningProgram program(DRALUN_BINARY, {settingsPath(), sourcePath(), parameterPath()});
      ASSERT_TRUE(waitForLockWait(*installation_));
      ASSERT_TRUE(server_->stopImmediately());
      const ProgramRun stopped = program.finish(seconds(30));
      expectStopped(stopped, "03113");
      EXPECT_EQ(stopped.output.find("Sortierte Liste:") != std::string::npos, c.inInsertPass);
    }
    ASSERT_TRUE(server_->start());
    expectLastCommitOnly(c.inInsertPass);
    expectParameterFileUnchangedOrComplete(kEarlier);

    expectRepeatedRunCompletes();
  }
}

// The program reaches its server over TCP, and the server backend that
// serves it stops (SIGSTOP) while the program waits for an answer: the
// system keeps answering for the stopped process, so only the program's own
// answer deadline ends the wait. The first south booking of a transaction
// takes a second (a trigger), within the deadline of three: the backend is
// stopped in that second. A deadline that runs out at a COMMIT leaves its
// outcome unknown. The connection the program closed makes the backend,
// running again, roll back. Through the driver the insert that waits is
// one of an array, and the deadline shuts the driver's socket.
TEST_P(PostgresServerFaultTest, ServerBackendStoppedWhileTheProgramWaitsForItsAnswer) {
  REQUIRE_ROOT();  // signals to the server's processes
  struct Case {
    const char* name;
    const char* trigger;
    const char* oracleCode;
  };
  const Case cases[] = {
      {"insert", "create trigger slow_first before insert on vrs321bch", "03135"},
      {"commit",
       "create constraint trigger slow_first after insert on vrs321bch deferrable initially "
       "deferred",
       "03113"},
  };
  loopbackTcp_ = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    startAfresh();
    makeInstallation();
    writeSettingsFor(loopbackService() +
                     (throughOdbc() ? ";answer_timeout=3" : "?answer_timeout=3"));
    writeFileBytes(parameterPath(), kEarlier);
    alterTestDatabase(*installation_, "set client_connection_check_interval = 100");
    installation_->execute(
        kSouth,
        "create function slow_first() returns trigger language plpgsql as $$ begin "
        "if current_setting('dralun_test.slept', true) is distinct from 'yes' then "
        "perform set_config('dralun_test.slept', 'yes', true); perform pg_sleep(1); end if; "
        "return new; end $$; " +
            std::string(c.trigger) + " for each row execute function slow_first()");
    RunningProgram program(DRALUN_BINARY, {settingsPath(), sourcePath(), parameterPath()});
    const int backend = programBackendSleeping(*installation_);
    ASSERT_GT(backend, 0);
    ASSERT_EQ(::kill(backend, SIGSTOP), 0);
    const auto stoppedAt = std::chrono::steady_clock::now();
    const ProgramRun stopped = program.finish(seconds(30));
    const auto waited = std::chrono::steady_clock::now() - stoppedAt;
    ::kill(backend, SIGCONT);
    expectStopped(stopped, c.oracleCode);
    EXPECT_NE(stopped.output.find("Sortierte Liste:"), std::string::npos);
    EXPECT_LT(waited, seconds(3 + 5));
    waitForProgramSessionsToEnd();
    expectLastCommitOnly(true);
    expectParameterFileUnchangedOrComplete(kEarlier);

    // An answer that takes a second is within the deadline.
    expectRepeatedRunCompletes();
  }
}

// A deferred constraint trigger runs at COMMIT: the backend ends there.
TEST_P(PostgresFaultTest, BackendTerminatedAtTheFinalCommit) {
  makeInstallation();
  writeSwipes(false);
  writeFileBytes(parameterPath(), kEarlier);
  installation_->execute(kSouth,
                         "create function end_session() returns trigger language plpgsql as $$ "
                         "begin perform pg_terminate_backend(pg_backend_pid()); "
                         "perform pg_sleep(5); return null; end $$; "
                         "create constraint trigger end_session after insert on vrs321bch "
                         "deferrable initially deferred for each row execute function "
                         "end_session()");
  const ProgramRun stopped = run();
  expectStopped(stopped, "03113");
  EXPECT_NE(stopped.output.find("Sortierte Liste:"), std::string::npos);
  expectLastCommitOnly(false);
  expectParameterFileUnchangedOrComplete(kEarlier);

  installation_->execute(kSouth, "drop trigger end_session on vrs321bch");
  expectRepeatedRunCompletes();
}

TEST_P(PostgresFaultTest, KilledAfterTheParameterFileBeforeTheFinalCommit) {
  makeInstallation();
  writeSwipes(false);
  writeFileBytes(parameterPath(), kEarlier);
  // The final commit takes long; the session notices its client gone.
  alterTestDatabase(*installation_, "set client_connection_check_interval = 100");
  installation_->execute(kSouth,
                         "create function slow_commit() returns trigger language plpgsql as $$ "
                         "begin perform pg_sleep(2); return null; end $$; "
                         "create constraint trigger slow_commit after insert on vrs321bch "
                         "deferrable initially deferred for each row execute function "
                         "slow_commit()");
  {
    RunningProgram program(DRALUN_BINARY, {settingsPath(), sourcePath(), parameterPath()});
    EXPECT_TRUE(waitForFile(parameterPath(), kEarlier + completeParameterLines()));
    program.kill(SIGKILL);
    program.finish();
  }
  waitForProgramSessionsToEnd();
  expectLastCommitOnly(false);
  expectParameterFileUnchangedOrComplete(kEarlier);

  installation_->execute(kSouth, "drop trigger slow_commit on vrs321bch");
  expectRepeatedRunCompletes();
}

// --- Reruns, one run at a time, signals -------------------------------------------

std::string lastLine(const std::string& output) {
  if (output.size() < 2) return output;
  const std::size_t at = output.rfind('\n', output.size() - 2);
  return at == std::string::npos ? output : output.substr(at + 1);
}

int countOf(const std::string& text, const std::string& part) {
  int count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos;
       at = text.find(part, at + part.size()))
    ++count;
  return count;
}

// Where a run is kept waiting, on either backend: by a lock a connection of
// the test holds (or, at PostgreSQL's final commit, a slow deferred trigger)
// until the holder is let go.
enum class Pause { LookupPass, InsertPass, FinalCommit };

const char* nameOf(Pause pause) {
  switch (pause) {
    case Pause::LookupPass:
      return "lookup pass";
    case Pause::InsertPass:
      return "insert pass, after the first commit";
    case Pause::FinalCommit:
      return "final commit, parameter file written";
  }
  return "";
}

class RerunSafetyTest : public FaultRunTest {
 protected:
  RerunSafetyTest() : FaultRunTest(Making::AtSetUp) {}

  // Prepares the installation for `pause`; the next runs start waiting there
  // once hold() is called.
  void preparePause(Pause pause) {
    pause_ = pause;
    if (onlyFiles()) {
      useRollbackJournal();
      writeSettings("?busy_timeout=20000");
    } else if (pause == Pause::FinalCommit) {
      alterTestDatabase(*installation_, "set client_connection_check_interval = 100");
      installation_->execute(kSouth,
                             "create function slow_commit() returns trigger language plpgsql "
                             "as $$ begin perform pg_sleep(2); return null; end $$; "
                             "create constraint trigger slow_commit after insert on vrs321bch "
                             "deferrable initially deferred for each row execute function "
                             "slow_commit()");
    }
  }

  void hold() {
    if (onlyFiles()) {
      sqliteHolder_ = std::make_unique<SqliteConnection>(sqliteFile(kSouth));
      const char* lock = pause_ == Pause::LookupPass   ? "BEGIN EXCLUSIVE"
                         : pause_ == Pause::InsertPass ? "BEGIN IMMEDIATE"
                                                       : "BEGIN; select count(*) from VRS321BCH";
      sqliteHolder_->execute(lock);
    } else if (pause_ != Pause::FinalCommit) {
      pgHolder_ = std::make_unique<PgConnection>(*installation_, "kunde_sued");
      pgHolder_->execute("BEGIN");
      pgHolder_->execute(pause_ == Pause::LookupPass
                             ? "LOCK TABLE o1003kststelle IN ACCESS EXCLUSIVE MODE"
                             : "LOCK TABLE vrs321bch IN EXCLUSIVE MODE");
    }
  }

  // Until `program` waits where it was held.
  bool waitUntilHeld(RunningProgram& program) {
    if (pause_ == Pause::FinalCommit) {
      return waitForFile(parameterPath(), kEarlier + completeParameterLines());
    }
    if (!onlyFiles()) return waitForLockWait(*installation_);
    if (pause_ == Pause::InsertPass) {
      // The report is printed before its commit: until the commit is there.
      if (!program.waitForOutput("Message:")) return false;
      for (int attempt = 0; attempt < 400; ++attempt) {
        if (logRowCount() == 1) return true;
        std::this_thread::sleep_for(milliseconds(50));
      }
      return false;
    }
    // Its console is not flushed before a commit: the open south file
    // tells that it has reached the first south record.
    for (int attempt = 0; attempt < 400; ++attempt) {
      if (hasOpen(program.pid(), kSouth + ".db")) return true;
      std::this_thread::sleep_for(milliseconds(50));
    }
    return false;
  }

  void letGo() {
    if (sqliteHolder_) sqliteHolder_->execute("ROLLBACK");
    if (pgHolder_) pgHolder_->execute("ROLLBACK");
    sqliteHolder_.reset();
    pgHolder_.reset();
  }

  // After a kill: the server has ended the session, nothing holds the run
  // back any more.
  void clearAfterKill() {
    letGo();
    if (onlyFiles()) {
      // A file the kill left with a hot journal is rolled back by the next
      // connection that may write it; the test reads its files read-only.
      for (const std::string& schema : {std::string("ZIRODORO"), kNorth, kSouth})
        SqliteConnection(sqliteFile(schema)).execute("select count(*) from sqlite_master");
      return;
    }
    waitForProgramSessionsToEnd();
    if (pause_ == Pause::FinalCommit) {
      installation_->execute(kSouth, "drop trigger slow_commit on vrs321bch");
    }
  }

  // A fresh installation and a run of it killed at `pause`.
  void killWhileHeld(Pause pause) {
    startAfresh();
    writeFileBytes(parameterPath(), kEarlier);
    preparePause(pause);
    hold();
    {
      RunningProgram program = start();
      ASSERT_TRUE(waitUntilHeld(program)) << tail(program.outputSoFar());
      program.kill(SIGKILL);
      program.finish();
    }
    clearAfterKill();
  }

  static bool hasOpen(pid_t pid, const std::string& fileName) {
    const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    for (int fd = 0; fd < 64; ++fd) {
      char target[512];
      const std::string link = fds + "/" + std::to_string(fd);
      const ssize_t length = readlink(link.c_str(), target, sizeof target - 1);
      if (length <= 0) continue;
      target[length] = '\0';
      const std::string path = target;
      if (path.size() >= fileName.size() &&
          path.compare(path.size() - fileName.size(), fileName.size(), fileName) == 0)
        return true;
    }
    return false;
  }

  RunningProgram start() {
    return RunningProgram(DRALUN_BINARY, {settingsPath(), sourcePath(), parameterPath()});
  }

  Pause pause_ = Pause::FinalCommit;
  std::unique_ptr<SqliteConnection> sqliteHolder_;
  std::unique_ptr<PgConnection> pgHolder_;
};

// The native backends: a statement of the ODBC backend is not cut short by
// a signal (the driver's cancel is not made for signal handlers); its lock
// waits end at their limit.
class StopSignalTest : public RerunSafetyTest {};

const std::string kFailedInsert = "Fehler beim Einfuegen der Buchung";

// Killed in each pass, then run again: what the killed run stored is not
// stored, reported or logged again, and its parameter lines are not listed
// twice. The file's own duplicate swipe is reported once in every run, as
// in a first one.
TEST_P(RerunSafetyTest, RerunAfterAKillInEachPassStoresAndListsNothingTwice) {
  struct Case {
    Pause pause;
    bool firstCommitMade;  // the commit after the duplicate's failed insert
  };
  for (const Case& c : {Case{Pause::LookupPass, false}, Case{Pause::InsertPass, true},
                        Case{Pause::FinalCommit, true}}) {
    SCOPED_TRACE(nameOf(c.pause));
    killWhileHeld(c.pause);
    expectLastCommitOnly(c.firstCommitMade);

    const std::string report = directory_ + "/report.json";
    setenv("DRALUN_REPORT", report.c_str(), 1);
    const ProgramRun again = run();
    unsetenv("DRALUN_REPORT");
    EXPECT_EQ(again.exitCode, 0) << tail(again.output);
    EXPECT_EQ(lastLine(again.output), "dralun: Ende.\n");
    EXPECT_EQ(countOf(again.output, kFailedInsert), 1) << again.output;
    EXPECT_EQ(bookings(kNorth), completeBookings(true));
    EXPECT_EQ(bookings(kSouth), completeBookings(false));
    EXPECT_EQ(logRowCount(), c.firstCommitMade ? 2u : 1u);
    EXPECT_EQ(readFileBytes(parameterPath()), kEarlier + completeParameterLines());
    const std::string counts = readFileBytes(report);
    EXPECT_NE(counts.find(c.firstCommitMade ? "\"storedByEarlierRun\": 1,"
                                            : "\"storedByEarlierRun\": 0,"),
              std::string::npos)
        << counts;
  }
}

// A second run started while the first is at work stops before its first
// statement; the first completes as if alone.
TEST_P(RerunSafetyTest, SecondRunStartedDuringTheFirstStopsAtOnce) {
  writeFileBytes(parameterPath(), kEarlier);
  preparePause(Pause::InsertPass);
  hold();
  RunningProgram first = start();
  ASSERT_TRUE(waitUntilHeld(first)) << tail(first.outputSoFar());

  const ProgramRun second = run();
  EXPECT_EQ(second.exitCode, 1);
  EXPECT_EQ(second.output,
            "dralun: Start.\ndralun: Abbruch, ein anderer Lauf arbeitet auf dieser Installation; "
            "nichts gespeichert.\n");

  letGo();
  const ProgramRun completed = first.finish();
  EXPECT_EQ(completed.exitCode, 0) << tail(completed.output);
  EXPECT_EQ(bookings(kNorth), completeBookings(true));
  EXPECT_EQ(bookings(kSouth), completeBookings(false));
  EXPECT_EQ(logRowCount(), 1u);
  EXPECT_EQ(readFileBytes(parameterPath()), kEarlier + completeParameterLines());
}

// Once complete, the same file again stores and lists nothing and says
// when it was imported; DRALUN_IMPORT_AGAIN=1 imports it all the same,
// storing nothing twice, and so does a run that finds the lines of the
// last complete run taken back.
TEST_P(RerunSafetyTest, CompleteFileImportedTwice) {
  writeFileBytes(parameterPath(), kEarlier);
  const ProgramRun first = run();
  ASSERT_EQ(first.exitCode, 0) << tail(first.output);
  const std::string listed = kEarlier + completeParameterLines();
  ASSERT_EQ(readFileBytes(parameterPath()), listed);

  const ProgramRun second = run();
  EXPECT_EQ(second.exitCode, 0);
  const std::string prefix = "dralun: Start.\ndralun: Quelle bereits am ";
  const std::string suffix = " vollstaendig eingelesen; nichts gespeichert.\n";
  ASSERT_EQ(second.output.size(), prefix.size() + 19 + suffix.size()) << second.output;
  EXPECT_EQ(second.output.substr(0, prefix.size()), prefix);
  EXPECT_EQ(second.output.substr(prefix.size() + 19), suffix);
  EXPECT_EQ(second.output[prefix.size() + 2], '.') << "DD.MM.YYYY HH:MM:SS";
  EXPECT_EQ(readFileBytes(parameterPath()), listed);
  EXPECT_EQ(logRowCount(), 1u);

  setenv("DRALUN_IMPORT_AGAIN", "1", 1);
  const ProgramRun third = run();
  unsetenv("DRALUN_IMPORT_AGAIN");
  EXPECT_EQ(third.exitCode, 0) << tail(third.output);
  EXPECT_EQ(lastLine(third.output), "dralun: Ende.\n");
  EXPECT_EQ(countOf(third.output, kFailedInsert), 1) << third.output;
  EXPECT_EQ(bookings(kNorth), completeBookings(true));
  EXPECT_EQ(bookings(kSouth), completeBookings(false));
  EXPECT_EQ(logRowCount(), 2u);
  EXPECT_EQ(readFileBytes(parameterPath()), listed + completeParameterLines());

  // The file cut back to where the last complete run began, as a final
  // commit reported lost (though made) leaves it: the days are listed again.
  writeFileBytes(parameterPath(), listed);
  const ProgramRun fourth = run();
  EXPECT_EQ(fourth.exitCode, 0) << tail(fourth.output);
  EXPECT_EQ(lastLine(fourth.output), "dralun: Ende.\n");
  EXPECT_EQ(countOf(fourth.output, kFailedInsert), 1) << fourth.output;
  EXPECT_EQ(bookings(kNorth), completeBookings(true));
  EXPECT_EQ(readFileBytes(parameterPath()), listed + completeParameterLines());
}

// SIGTERM, SIGINT and SIGHUP end a run held in its insert pass (PostgreSQL:
// the statement is cancelled) or at its final commit (SQLite: the lock wait
// ends) as a lost session does: its line, no commit, the parameter file as
// before, the report written, exit code 1; a rerun completes.
TEST_P(StopSignalTest, StopSignalEndsTheRunLikeALostSession) {
  for (const auto& [signal, name] :
       {std::pair<int, std::string>{SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT"}, {SIGHUP, "SIGHUP"}}) {
    SCOPED_TRACE(name);
    startAfresh();
    writeSwipes(false);
    writeFileBytes(parameterPath(), kEarlier);
    preparePause(onlyFiles() ? Pause::FinalCommit : Pause::InsertPass);
    hold();
    const std::string report = directory_ + "/report.json";
    setenv("DRALUN_REPORT", report.c_str(), 1);
    RunningProgram program = start();
    unsetenv("DRALUN_REPORT");
    ASSERT_TRUE(waitUntilHeld(program)) << tail(program.outputSoFar());
    program.kill(signal);
    const ProgramRun stopped = program.finish(seconds(10));
    EXPECT_LT(program.elapsed(), seconds(15));
    EXPECT_EQ(stopped.exitCode, 1);
    EXPECT_EQ(lastLine(stopped.output), "dralun: Abbruch durch Signal " + name +
                                            "; seit dem letzten Commit nichts gespeichert.\n");
    EXPECT_EQ(readFileBytes(parameterPath()), kEarlier);
    const std::string written = readFileBytes(report);
    EXPECT_NE(written.find("\"exitCode\": 1,"), std::string::npos) << written;
    EXPECT_NE(written.find("Signal " + name), std::string::npos) << written;
    letGo();
    expectLastCommitOnly(false);
    expectRepeatedRunCompletes();
  }
}

// A run whose final commit fails cuts the parameter file back only while
// nothing follows its own lines: a line another program appended meanwhile
// keeps them all (once, the run cut the file back to the size it had
// measured and took the other's lines along).
TEST_P(SqliteFaultTest, FailedCommitLeavesLinesAnotherWriterAppended) {
  makeInstallation();
  useRollbackJournal();
  writeSwipes(false);
  writeSettings("?busy_timeout=3000");
  writeFileBytes(parameterPath(), kEarlier);
  const std::string other = padded(kNorth) + ",9999    ,01.01.2024\n";
  {
    SqliteConnection reader(sqliteFile(kSouth));
    reader.execute("BEGIN; select count(*) from VRS321BCH");
    RunningProgram program(DRALUN_BINARY, {settingsPath(), sourcePath(), parameterPath()});
    ASSERT_TRUE(waitForFile(parameterPath(), kEarlier + completeParameterLines()));
    writeFileBytes(parameterPath(), kEarlier + completeParameterLines() + other);
    expectStopped(program.finish(), "00054");
    reader.execute("COMMIT");
  }
  EXPECT_EQ(readFileBytes(parameterPath()), kEarlier + completeParameterLines() + other);
  expectLastCommitOnly(false);
}

// The parameter file PLQ took away, or emptied, after the killed run had
// listed its days: the rerun lists them again and cuts nothing.
TEST_P(RerunSafetyTest, ParameterFileTakenAwayBetweenTheRuns) {
  for (const bool removed : {true, false}) {
    SCOPED_TRACE(removed ? "removed" : "emptied");
    killWhileHeld(Pause::FinalCommit);
    if (removed) {
      ASSERT_EQ(unlink(parameterPath().c_str()), 0);
    } else {
      writeFileBytes(parameterPath(), "");
    }
    expectRepeatedRunCompletes("", "");
  }
}

// Without the import table (an installation that has not run the new
// script) a run works as before and says that reruns are not protected.
TEST_P(RerunSafetyTest, WithoutTheImportTableRerunProtectionIsOff) {
  installation_->execute("ZIRODORO", "drop table DRALUN_IMPORT");
  writeFileBytes(parameterPath(), kEarlier);
  const ProgramRun first = run();
  EXPECT_EQ(first.exitCode, 0) << tail(first.output);
  const std::string line = "dralun: Wiederholungsschutz aus: ZIRODORO.DRALUN_IMPORT nicht lesbar (";
  EXPECT_EQ(first.output.find("dralun: Start.\n" + line), 0u) << first.output.substr(0, 300);
  EXPECT_EQ(countOf(first.output, line), 1);
  EXPECT_EQ(bookings(kNorth), completeBookings(true));
  EXPECT_EQ(readFileBytes(parameterPath()), kEarlier + completeParameterLines());
}

// The two native backends; the ODBC backend meets the same faults through
// the same server, and has only its bound on a lock wait of its own to prove
// (PostgresServerFaultTest).
INSTANTIATE_TEST_SUITE_P(Backends, FaultRunTest,
                         testing::Values(std::string("sqlite"), std::string("postgresql")),
                         [](const auto& backendInfo) { return backendInfo.param; });
INSTANTIATE_TEST_SUITE_P(Backends, RerunSafetyTest, testing::ValuesIn(testBackends()),
                         [](const auto& backendInfo) {
                           return testBackendLabel(backendInfo.param);
                         });
INSTANTIATE_TEST_SUITE_P(Backends, StopSignalTest,
                         testing::Values(std::string("sqlite"), std::string("postgresql")),
                         [](const auto& backendInfo) { return backendInfo.param; });
INSTANTIATE_TEST_SUITE_P(Backends, SqliteFaultTest, testing::Values(std::string("sqlite")),
                         [](const auto& backendInfo) { return backendInfo.param; });
// PostgreSQL cases run on a cluster of their own, which needs an installed
// server only; they run where the other PostgreSQL tests run.
INSTANTIATE_TEST_SUITE_P(
    Backends, PostgresFaultTest,
    testing::ValuesIn(std::vector<std::string>(testBackends().size() > 1 ? 1 : 0, "postgresql")),
    [](const auto& backendInfo) { return backendInfo.param; });
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(PostgresFaultTest);
INSTANTIATE_TEST_SUITE_P(Backends, PostgresServerFaultTest,
                         testing::Values(std::string("postgresql"), std::string("odbc-postgresql")),
                         [](const auto& backendInfo) {
                           return testBackendLabel(backendInfo.param);
                         });

}  // namespace

}  // namespace dralun
