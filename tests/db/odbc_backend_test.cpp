// What only the ODBC backend has to get right: the connection text that
// carries LOGIN and PASS, the text conversion, the dialect each server gets
// (Oracle's only as far as this machine allows: its statement texts, schema
// switch and error numbers, without a server), and, through real drivers,
// the connect failures, a server the backend does not serve, the driver's
// own rollback settings, the bounds on its waits and a connection that goes
// away. The behaviour all backends share is tested for ODBC in
// database_test.cpp.
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "batch/dralun_sql.h"
#include "db/odbc/odbc_answer_deadline.h"
#include "db/odbc/odbc_arrays.h"
#include "db/odbc/odbc_connect_options.h"
#include "db/odbc/odbc_dialect.h"
#include "db/odbc/odbc_text.h"
#include "db/runtime.h"
#include "db/sql_hlp.h"
#include "support/backends.h"
#include "support/session.h"
#include "support/silent_server.h"

namespace dralun {

namespace {

std::string connectionText(std::string_view attributes, std::string_view login,
                           std::string_view password) {
  WideText text;
  buildConnectionText(attributes, login, password, text);
  return narrowConnectionText(text);
}

// The watcher shuts the sockets down only when one wait has lasted the
// whole limit, counted from that wait's own begin, however many short waits
// came before it.
TEST(OdbcAnswerDeadline, ShutsTheSocketsDownOnlyAfterOneWaitLastedTheLimit) {
  using namespace std::chrono;
  int ends[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
  OdbcAnswerDeadline deadline;
  deadline.watch(seconds(1), {ends[0]});
  for (int call = 0; call < 10000; ++call) {
    OdbcAnswerDeadline::Wait wait(deadline);
  }
  // The watcher now sleeps towards a deadline the last short wait set.
  const auto started = steady_clock::now();
  std::this_thread::sleep_for(milliseconds(600));
  deadline.begin();
  std::this_thread::sleep_until(started + milliseconds(1300));
  EXPECT_FALSE(deadline.expired()) << "an earlier wait's deadline ended a later wait";
  while (!deadline.expired() && steady_clock::now() < started + seconds(10)) {
    std::this_thread::sleep_for(milliseconds(20));
  }
  EXPECT_TRUE(deadline.expired());
  char byte = 0;
  EXPECT_EQ(recv(ends[0], &byte, 1, 0), 0) << "the socket was not shut down";
  deadline.end();
  deadline.stop();
  close(ends[0]);
  close(ends[1]);
}

TEST(OdbcConnectionText, CredentialsAreOneValueEachAndTheOnlyOnes) {
  struct Case {
    const char* attributes;
    const char* login;
    const char* password;
    const char* text;
  } cases[] = {
      {"DSN=zeit", "dralun", "geheim", "DSN=zeit;UID=dralun;PWD={geheim}"},
      // A bare name is a data source name, unbraced: the driver looks it up as written.
      {"zeit", "dralun", "geheim", "DSN=zeit;UID=dralun;PWD={geheim}"},
      {"Driver=PostgreSQL Unicode;Servername=/run/postgresql;Database=zeit;", "", "x;y",
       "Driver=PostgreSQL Unicode;Servername=/run/postgresql;Database=zeit;PWD={x;y}"},
      // '}' is doubled inside braces: nothing in a password ends its value.
      {"DSN=zeit", "dra}lun", "a};DSN=evil;{", "DSN=zeit;UID={dra}}lun};PWD={a}};DSN=evil;{}"},
      {"DSN=zeit", " dralun", "\xE4\x80", "DSN=zeit;UID={ dralun};PWD={\xE4\x80}"},
      // Credentials in the service give way, whatever their spelling.
      {"uid=x;DSN=zeit; Pwd ={a;b}}c};Password=y;Database={d;e}", "dralun", "geheim",
       "DSN=zeit;Database={d;e};UID=dralun;PWD={geheim}"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(connectionText(c.attributes, c.login, c.password), c.text) << c.attributes;
  }
}

TEST(OdbcConnectionText, WipingLeavesNoTrace) {
  WideText text;
  buildConnectionText("DSN=zeit", "dralun", std::string(300, 'p'), text);
  const SQLWCHAR* storage = text.data();
  const size_t capacity = text.capacity();
  wipeConnectionText(text);
  // Built in place: the wiped storage is the only one there ever was.
  EXPECT_EQ(text.data(), storage);
  for (size_t i = 0; i < capacity; ++i) ASSERT_EQ(storage[i], 0) << i;
}

TEST(OdbcText, CodePage1252GoesToUtf16AndBack) {
  std::string all;
  for (int byte = 1; byte < 256; ++byte) {
    const std::string one(1, static_cast<char>(byte));
    if (!hasUndefinedCharacter(one)) all += one;
  }
  EXPECT_EQ(all.size(), 250u);  // five bytes have no character
  WideText wide;
  appendWide(all, wide);
  EXPECT_EQ(wide[0x80 - 1], 0x20AC);  // the euro sign
  std::string back;
  ASSERT_TRUE(appendNarrow(wide.data(), wide.size(), back));
  EXPECT_EQ(back, all);
  const SQLWCHAR alpha = 0x03B1;  // not in code page 1252
  EXPECT_FALSE(appendNarrow(&alpha, 1, back));
  EXPECT_TRUE(hasUndefinedCharacter("K\x81"));
}

// --- Dialects ---------------------------------------------------------------------

TEST(OdbcDialect, ChosenByTheServerAndOthersRefused) {
  ASSERT_NE(odbcDialectFor("PostgreSQL"), nullptr);
  ASSERT_NE(odbcDialectFor("Oracle"), nullptr);
  EXPECT_STREQ(odbcDialectFor("PostgreSQL")->serverName(), "PostgreSQL");
  EXPECT_STREQ(odbcDialectFor("Oracle")->serverName(), "Oracle");
  for (const char* other : {"SQLite", "Microsoft SQL Server", "MySQL", ""}) {
    EXPECT_EQ(odbcDialectFor(other), nullptr) << other;
  }
  const SqlResult refused = odbcServerRefused("MySQL");
  EXPECT_EQ(refused.code, -439);
  EXPECT_EQ(refused.message, "feature not enabled: ODBC server MySQL");
  EXPECT_EQ(odbcServerRefused("SQLite").message,
            "feature not enabled: ODBC server SQLite; use sqlite:DIR");
}

// What a parameter array's statuses tell, for each shape ODBC allows a
// driver. The Oracle rows are on paper: Oracle's driver, as Oracle and ODBC
// document it, stops at the failed set (statement-level rollback of that
// set alone, the sets after it unused); no Oracle server runs here.
TEST(OdbcArrays, StatusesNameTheFailedSetOrNone) {
  using Kind = OdbcArrayShape::Kind;
  const SQLUSMALLINT ok = SQL_PARAM_SUCCESS, info = SQL_PARAM_SUCCESS_WITH_INFO,
                     error = SQL_PARAM_ERROR, unused = SQL_PARAM_UNUSED,
                     unavailable = SQL_PARAM_DIAG_UNAVAILABLE;
  struct Case {
    const char* what;
    SQLRETURN rc;
    std::vector<SQLUSMALLINT> statuses;
    SQLULEN processed;
    Kind kind;
    std::size_t failedAt;
    bool nothingRunAfter;
  } cases[] = {
      {"all through", SQL_SUCCESS, {ok, ok, ok}, 3, Kind::AllDone, 0, false},
      {"all through, a warning", SQL_SUCCESS_WITH_INFO, {ok, info, ok}, 3, Kind::AllDone, 0, false},
      {"statuses through, the call failed", SQL_ERROR, {ok, ok, ok}, 3, Kind::Unknown, 0, false},
      {"first fails, driver stops (Oracle)",
       SQL_ERROR,
       {error, unused, unused},
       1,
       Kind::FailedAt,
       0,
       true},
      {"middle fails, driver stops (Oracle)",
       SQL_SUCCESS_WITH_INFO,
       {ok, error, unused},
       2,
       Kind::FailedAt,
       1,
       true},
      {"last fails (Oracle)", SQL_ERROR, {ok, ok, error}, 3, Kind::FailedAt, 2, true},
      {"driver goes on after the failed set",
       SQL_SUCCESS_WITH_INFO,
       {ok, error, ok},
       3,
       Kind::FailedAt,
       1,
       false},
      // Which of the marked sets failed is not said: 1 or 2.
      {"later sets fail too (aborted transaction)",
       SQL_ERROR,
       {ok, error, error, unused},
       3,
       Kind::FailedWithin,
       1,
       false},
      {"a batch marked as a whole (PostgreSQL's driver)",
       SQL_ERROR,
       {ok, ok, error, error, error, unused},
       5,
       Kind::FailedWithin,
       2,
       false},
      {"statuses unused, processed says more ran",
       SQL_ERROR,
       {ok, error, unused},
       3,
       Kind::FailedAt,
       1,
       false},
      {"array as one unit", SQL_ERROR, {unavailable, unavailable}, 2, Kind::Unknown, 0, false},
      {"no status set at all", SQL_ERROR, {unused, unused}, 0, Kind::Unknown, 0, false},
  };
  for (const Case& c : cases) {
    const OdbcArrayShape shape =
        odbcArrayShape(c.rc, c.statuses.data(), c.statuses.size(), c.processed);
    EXPECT_EQ(shape.kind, c.kind) << c.what;
    if (c.kind == Kind::AllDone || c.kind == Kind::Unknown) continue;
    EXPECT_EQ(shape.failedAt, c.failedAt) << c.what;
    if (c.kind == Kind::FailedAt) {
      EXPECT_EQ(shape.nothingRunAfter, c.nothingRunAfter) << c.what;
    } else {
      EXPECT_EQ(shape.failedEnd, c.statuses.size() - 1) << c.what;
    }
  }
  // Only the server that undoes the failed set alone keeps the sets before it.
  EXPECT_TRUE(odbcDialectFor("Oracle")->keepsSetsBeforeFailedOne());
  EXPECT_FALSE(odbcDialectFor("PostgreSQL")->keepsSetsBeforeFailedOne());
  EXPECT_STREQ(odbcDialectFor("Oracle")->savepointSql(true), "SAVEPOINT dralun_statement");
}

// The program's statements as Oracle receives them: as written, with the
// INTO list taken off (the outputs are fetched) and ODBC's markers; the
// booking date, bound once, stands at two markers.
TEST(OdbcOracleDialect, SendsTheProgramsStatementsAsWritten) {
  const OdbcDialect& oracle = *odbcDialectFor("Oracle");
  struct Case {
    const char* program;
    const char* sent;
    std::vector<int> markers;
  } cases[] = {
      {"select AswPnr ,AswLiz ,AswMnd into :b0:b1,:b2:b3,:b4:b5  from ZIRODORO.Vrs301Asw where "
       "(((AswNum=:b6 and AswGVo<=to_date(:b7,'ddmmyy')) and (AswGbi>=to_date(:b7,'ddmmyy') or "
       "AswGbi is null )) and AswSta<4)",
       "select AswPnr ,AswLiz ,AswMnd   from ZIRODORO.Vrs301Asw where "
       "(((AswNum=? and AswGVo<=to_date(?,'ddmmyy')) and (AswGbi>=to_date(?,'ddmmyy') or "
       "AswGbi is null )) and AswSta<4)",
       {1, 2, 2}},
      {"select MndSch into :b0  from ZIRODORO.Vrs112Mnd where (((MndLiz=:b1 and MndNum=:b2) and "
       "MndKon=0) and MndSta<4)",
       "select MndSch   from ZIRODORO.Vrs112Mnd where (((MndLiz=? and MndNum=?) and "
       "MndKon=0) and MndSta<4)",
       {1, 2}},
      {"select KstNum into :b0:b1  from O1003KSTSTELLE where (KstApz=:b2 and KstSta<4)",
       "select KstNum   from O1003KSTSTELLE where (KstApz=? and KstSta<4)",
       {1}},
      {"insert into VRS321BCH (BchPnr,BchVon,BchUhr,BchFkt,BchFcd,BchKst) values "
       "(:b0,to_date(:b1,'ddmmyy'),to_date(:b2,'hh24miss'),25,:b3,:b4)",
       "insert into VRS321BCH (BchPnr,BchVon,BchUhr,BchFkt,BchFcd,BchKst) values "
       "(?,to_date(?,'ddmmyy'),to_date(?,'hh24miss'),25,?,?)",
       {1, 2, 3, 4, 5}},
      {"select FtxDok into :b0:b1  from Zirodoro.Vrs102Whl where ((FtxNumSpr=8 and FtxWhl=:b2) "
       "and FtxSpr=1)",
       "select FtxDok   from Zirodoro.Vrs102Whl where ((FtxNumSpr=8 and FtxWhl=?) and FtxSpr=1)",
       {1}},
      {"insert into ZiRodoro.Vrs001Log (LogPrg,LogDtm,LogDat) values "
       "(:b0,to_date(:b5,'yyyymmdd'),sysdate)",
       "insert into ZiRodoro.Vrs001Log (LogPrg,LogDtm,LogDat) values "
       "(?,to_date(?,'yyyymmdd'),sysdate)",
       {1, 2}},
  };
  for (const Case& c : cases) {
    std::vector<int> markers;
    EXPECT_EQ(oracle.statementSql(parsedStatement(c.program), markers), c.sent);
    EXPECT_EQ(markers, c.markers) << c.program;
  }
  EXPECT_FALSE(oracle.needsStatementSavepoints());  // Oracle undoes a failed statement itself
  EXPECT_TRUE(oracle.sessionSetup().empty());
}

TEST(OdbcOracleDialect, SwitchesSchemaWithTheProgramsOwnStatement) {
  const OdbcDialect& oracle = *odbcDialectFor("Oracle");
  const OdbcSchemaSwitch change = oracle.schemaSwitch("KUNDE_NORD          ");
  EXPECT_EQ(change.sql, "ALTER SESSION SET CURRENT_SCHEMA=KUNDE_NORD          ");
  EXPECT_TRUE(change.parameters.empty());
  EXPECT_FALSE(change.answersWithRow);  // an unknown schema fails with ORA-01435 itself
}

TEST(OdbcOracleDialect, StatusIsTheOraNumberAndTheMessageLosesItsPrefixes) {
  const OdbcDialect& oracle = *odbcDialectFor("Oracle");
  struct Case {
    const char* sqlState;
    std::int32_t native;
    const char* message;
    std::int32_t code;
    const char* text;
  } cases[] = {
      {"23000", 1, "[Oracle][ODBC][Ora]ORA-00001: unique constraint (KUNDE_NORD.PK) violated\n", -1,
       "unique constraint (KUNDE_NORD.PK) violated"},
      {"HY000", 1435, "[Oracle][ODBC][Ora]ORA-01435: user does not exist\n", -1435,
       "user does not exist"},
      {"22008", 1847,
       "[Oracle][ODBC][Ora]ORA-01847: day of month must be between 1 and last day "
       "of month",
       -1847, "day of month must be between 1 and last day of month"},
      {"HY000", 3113, "[Oracle][ODBC][Ora]ORA-03113: end-of-file on communication channel", -3113,
       "end-of-file on communication channel"},
      // No ORA number: the driver's own state.
      {"08S01", 0, "[Oracle][ODBC]Communication link failure.", -3113,
       "Communication link failure."},
      {"HY000", 0, "[unixODBC][Driver Manager]General error", -600, "General error"},
  };
  for (const Case& c : cases) {
    const SqlResult result = oracle.failure(c.sqlState, c.native, c.message);
    EXPECT_EQ(result.code, c.code) << c.message;
    EXPECT_EQ(result.message, c.text) << c.message;
  }
}

TEST(OdbcPostgresDialect, ReusesThePostgresRewriteWithOdbcMarkers) {
  const OdbcDialect& postgres = *odbcDialectFor("PostgreSQL");
  std::vector<int> markers;
  EXPECT_EQ(postgres.statementSql(parsedStatement("insert into T (a,b,c) values "
                                                  "(:b0,to_date(:b1,'ddmmyy'),sysdate)"),
                                  markers),
            "insert into T (a,b,c) values (?,pg_temp.dralun_to_date(?,'ddmmyy'),"
            "date_trunc('second', statement_timestamp())::timestamp(0))");
  EXPECT_EQ(markers, (std::vector<int>{1, 2}));
  const OdbcSchemaSwitch change = postgres.schemaSwitch(" Kunde_Nord\t");
  EXPECT_EQ(change.parameters, (std::vector<std::string>{"\"kunde_nord\"", "kunde_nord"}));
  EXPECT_TRUE(change.answersWithRow);
  EXPECT_EQ(postgres
                .failure("23505", 1,
                         "ERROR: duplicate key value violates unique constraint \"pk\";\n"
                         "Error while executing the query")
                .message,
            "duplicate key value violates unique constraint \"pk\"");
  EXPECT_EQ(postgres.failure("O1847", 1, "x").code, -1847);  // the session's to_date
  EXPECT_EQ(postgres.failure("08S01", 1, "x").code, -3113);
  EXPECT_EQ(postgres.failure("25P02", 1, "x").code, -2091);
  // The driver's general state with libpq's word that the server went away,
  // as a stopped server gave it: the connection is lost, not a record failure.
  EXPECT_EQ(postgres
                .failure("HY000", 1,
                         "server closed the connection unexpectedly\n\tThis probably means "
                         "the server terminated abnormally\n;\nError while preparing parameters")
                .code,
            -3113);
  EXPECT_EQ(postgres.failure("HY000", 1, "Error while preparing parameters").code, -600);
  // Its schema switch as a text of its own, a quote in the name doubled.
  EXPECT_EQ(postgres.schemaSwitchText(postgres.schemaSwitch("a'b")),
            "SELECT pg_catalog.set_config('search_path', '\"a''b\"', false)");
}

TEST(OdbcPostgresDialect, PreparesTheArraysStatementOnTheServerWithTheSameMarkers) {
  const OdbcDialect& postgres = *odbcDialectFor("PostgreSQL");
  struct Case {
    const char* sql;
    const char* prepare;  // nullptr: no server form
    const char* execute;
  } cases[] = {
      {"insert into T (a,b) values (?,CAST(? AS timestamp(0)))",
       "PREPARE n AS insert into T (a,b) values ($1,CAST($2 AS timestamp(0)))", "EXECUTE n(?,?)"},
      // A ? in a literal or a quoted name is no marker.
      {"insert into \"?\" values ('?', ?)", "PREPARE n AS insert into \"?\" values ('?', $1)",
       "EXECUTE n(?)"},
      {"delete from T", "PREPARE n AS delete from T", "EXECUTE n"},
      {"insert into T values (?); drop table T", nullptr, nullptr},
      {"  ", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    std::string prepare, execute;
    EXPECT_EQ(postgres.serverPrepared(c.sql, "n", prepare, execute), c.prepare != nullptr) << c.sql;
    if (c.prepare == nullptr) continue;
    EXPECT_EQ(prepare, c.prepare);
    EXPECT_EQ(execute, c.execute);
  }
  std::string prepare, execute;
  EXPECT_FALSE(
      odbcDialectFor("Oracle")->serverPrepared("insert into T values (?)", "n", prepare, execute));
}

TEST(OdbcConnectFailure, OraNumberElseStateElseMessage) {
  struct Case {
    const char* sqlState;
    const char* message;
    std::int32_t code;
  } cases[] = {
      {"28000", "[Oracle][ODBC][Ora]ORA-01017: invalid username/password; logon denied", -1017},
      {"HY000", "[Oracle][ODBC][Ora]ORA-12154: TNS:could not resolve the connect identifier",
       -12154},
      {"IM002", "[unixODBC][Driver Manager]Data source name not found", -12154},
      {"08001", "connection to server failed: FATAL:  password authentication failed for user",
       -1017},
      {"08001", "connection to server failed: FATAL:  database \"x\" does not exist", -12514},
      {"08001", "connection to server on socket \"/x/.s.PGSQL.5432\" failed: No such file", -12541},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(odbcConnectFailure(c.sqlState, c.message).code, c.code) << c.message;
  }
}

// --- Through real drivers ----------------------------------------------------------

bool underCi() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && std::strcmp(ci, "true") == 0;
}

TEST(OdbcServers, SqliteThroughOdbcIsRefusedAtConnect) {
  if (!odbcTestSqliteDriverInstalled() && !underCi()) {
    GTEST_SKIP() << "SQLite's ODBC driver is not installed (libsqliteodbc)";
  }
  ASSERT_TRUE(prepareOdbcTestConfiguration());
  const std::string file =
      (std::filesystem::temp_directory_path() / ("dralun-odbc-" + std::to_string(getpid()) + ".db"))
          .string();
  const std::string service =
      "odbc:Driver=" + std::string(kOdbcTestSqliteDriver) + ";Database=" + file;
  EXPECT_EQ(sqlConnect("dralun", "geheim", service.c_str()), kOraFeatureNotEnabled);
  EXPECT_STREQ(sqlStatus().message,
               "ORA-00439: feature not enabled: ODBC server SQLite; use sqlite:DIR");
  EXPECT_EQ(insertCostCentre("1"), -1012) << "no session after a refused connect";
  std::remove(file.c_str());
}

// PostgreSQL's driver gives the login timeout to libpq as connect_timeout;
// one the service gives (in pqopt, the driver's libpq options) wins.
TEST(OdbcConnect, SilentServerFailsTheConnectAfterTheServicesConnectTimeout) {
  if (!odbcTestDriversInstalled() && !underCi()) {
    GTEST_SKIP() << "PostgreSQL's ODBC driver is not installed (odbc-postgresql)";
  }
  ASSERT_TRUE(prepareOdbcTestConfiguration());
  const SilentServer server;
  ASSERT_NE(server.port(), 0);
  const std::string service = "odbc:Driver=" + std::string(kOdbcTestPostgresDriver) +
                              ";Servername=127.0.0.1;Port=" + std::to_string(server.port()) +
                              ";Database=x;pqopt={connect_timeout=2}";
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(sqlConnect("dralun", "geheim", service.c_str()), -12170) << sqlStatus().message;
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_TRUE(sqlIsSessionFailure(sqlStatus().code));
  // libpq counts connect_timeout on a clock of whole seconds: the 2 s end
  // between one and two seconds after the start.
  EXPECT_GE(waited, std::chrono::seconds(1));
  EXPECT_LT(waited, std::chrono::seconds(20));
}

// answer_timeout is the backend's own: taken out before the driver sees the
// text, wherever it stands.
TEST(OdbcConnectOptions, AnswerTimeoutIsTakenOutOrRefused) {
  struct Case {
    const char* attributes;
    bool readable;
    long seconds;
    const char* left;
  } cases[] = {
      {"DSN=zeit", true, 300, "DSN=zeit"},
      {"DSN=zeit;answer_timeout=3", true, 3, "DSN=zeit;"},
      {"Answer_Timeout=0;DSN=zeit;Database=werk2", true, 0, "DSN=zeit;Database=werk2;"},
      {"DSN=zeit;answer_timeout={20}", true, 20, "DSN=zeit;"},
      {"DSN=zeit;answer_timeout=", false, 300, ""},
      {"DSN=zeit;answer_timeout=3s", false, 300, ""},
      {"DSN=zeit;answer_timeout=-1", false, 300, ""},
      {"DSN=zeit;answer_timeout=1234567", false, 300, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.attributes);
    std::string attributes = c.attributes;
    std::chrono::seconds limit{};
    ASSERT_EQ(takeAnswerTimeout(attributes, limit), c.readable);
    if (!c.readable) continue;
    EXPECT_EQ(limit.count(), c.seconds);
    EXPECT_EQ(attributes, c.left);
  }
}

// PostgreSQL's driver is told to guard each statement and array itself,
// in the statement's round trip, unless the installation sets how it
// handles failures or sends statements (then, where it leaves Protocol
// alone, the driver sets no savepoint and the backend its own); other
// drivers' texts stay as they are.
TEST(OdbcConnectOptions, PostgresDriverGuardsStatementsUnlessSetOtherwise) {
  if (!odbcTestDriversInstalled() && !underCi()) {
    GTEST_SKIP() << "PostgreSQL's ODBC driver is not installed (odbc-postgresql)";
  }
  ASSERT_TRUE(prepareOdbcTestConfiguration());
  const std::string driver = kOdbcTestPostgresDriver;
  {
    std::ofstream sources(std::getenv("ODBCINI"), std::ios::app);
    sources << "\n[pg-plain]\nDriver=" << driver << "\n\n[pg-own]\nDriver=" << driver
            << "\nProtocol=7.4-2\n\n[pg-short]\nDriver=" << driver << "\nA1=7.4-1\n\n"
            << "[pg-batch]\nDriver=" << driver << "\nBatchSize=10\n\n"
            << "[sqlite]\nDriver=" << kOdbcTestSqliteDriver << "\n";
  }
  const std::string guarded = ";Protocol=7.4-2;UseServerSidePrepare=0;BatchSize=128";
  const std::string plain = ";Protocol=7.4-0";
  const std::string library = DRALUN_ODBC_PG_DRIVER;
  struct Case {
    std::string attributes, sent;
    bool guards;
  } cases[] = {
      {"DSN=pg-plain", "DSN=pg-plain" + guarded, true},
      {"DSN={pg-plain};Database=x;", "DSN={pg-plain};Database=x" + guarded, true},
      {"Driver=" + driver + ";Servername=/tmp", "Driver=" + driver + ";Servername=/tmp" + guarded,
       true},
      {"Driver={" + driver + "}", "Driver={" + driver + "}" + guarded, true},
      {"Driver=" + library, "Driver=" + library + guarded, true},
      {"DSN=pg-batch", "DSN=pg-batch" + plain, false},
      {"DSN=pg-plain;UseServerSidePrepare=1", "DSN=pg-plain;UseServerSidePrepare=1" + plain, false},
      {"DSN=pg-own", "DSN=pg-own", false},
      {"DSN=pg-short", "DSN=pg-short", false},
      {"DSN=pg-plain;protocol=7.4-1", "DSN=pg-plain;protocol=7.4-1", false},
      {"Driver=" + driver + ";A1=7.4-2", "Driver=" + driver + ";A1=7.4-2", false},
      {"DSN=sqlite", "DSN=sqlite", false},
      {"Driver=Oracle 19 ODBC driver;ServerName=ZEIT",
       "Driver=Oracle 19 ODBC driver;ServerName=ZEIT", false},
      {"DSN=no-such-source", "DSN=no-such-source", false},
  };
  for (const Case& c : cases) {
    const OdbcDriverOptions options = withDriverOptions(c.attributes);
    EXPECT_EQ(options.attributes, c.sent) << c.attributes;
    EXPECT_EQ(options.driverGuardsStatements, c.guards) << c.attributes;
  }
}

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

class OdbcSession : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!postgresTestServerConfigured() || !odbcTestDriversInstalled()) {
      if (underCi()) FAIL() << "no PostgreSQL test server or ODBC driver";
      GTEST_SKIP() << "no PostgreSQL test server (DRALUN_TEST_PG_URI) or ODBC driver";
    }
    installation = makeOdbcPostgresInstallation();
    ASSERT_NE(installation, nullptr);
    installation->createClientSchema("CLIENT_A");
  }

  void TearDown() override { sqlDisconnect(); }

  // The test database without the data source: Driver, Servername and Database.
  std::string driverService() const {
    std::string host = environment("DRALUN_TEST_PG_URI");
    host = host.substr(host.find("host=") + 5);
    host = host.substr(0, host.find('&'));
    const std::string service = installation->service();
    return "odbc:Driver=" + std::string(kOdbcTestPostgresDriver) + ";Servername=" + host +
           ";Database=" + service.substr(service.find("Database=") + 9);
  }

  std::string costCentres() {
    std::string places;
    for (const TestRow& row :
         installation->query("CLIENT_A", "select KstApz from O1003KSTSTELLE order by KstApz")) {
      places += (places.empty() ? "" : ",") + row[0].value_or("NULL");
    }
    return places;
  }

  std::string sessionUser() {
    char user[64] = {};
    const HostVariable output[] = {hostString(user, sizeof user)};
    if (sqlRun("select session_user into :b0 from pg_catalog.pg_database "
               "where datname = current_database()",
               output, 1) != kSqlOk) {
      return std::string("error ") + sqlStatus().message;
    }
    return user;
  }

  // The program's session as the server sees it: "idle", "idle in transaction"...
  std::string programSessionState() {
    const std::vector<TestRow> rows =
        installation->query("",
                            "select state from pg_stat_activity where pid <> pg_backend_pid() "
                            "and datname = current_database()");
    return rows.size() == 1 && rows[0][0] ? *rows[0][0] : "(" + std::to_string(rows.size()) + ")";
  }

  // Runs SQL as the server's superuser, outside any test database.
  void administer(const std::string& sql) {
    PGconn* admin = PQconnectdb(environment("DRALUN_TEST_PG_URI").c_str());
    PGresult* result = PQexec(admin, sql.c_str());
    EXPECT_EQ(PQresultStatus(result), PGRES_COMMAND_OK) << PQerrorMessage(admin);
    PQclear(result);
    PQfinish(admin);
  }

  std::unique_ptr<TestInstallation> installation;
};

TEST_F(OdbcSession, ServiceWithoutDataSourceAndLoginThatWins) {
  const std::string login = installation->login(), password = installation->password();
  // The service's own UID and PWD lose against LOGIN and PASS.
  const std::string service = driverService() + ";UID=postgres;PWD=x";
  ASSERT_EQ(sqlConnect(login.c_str(), password.c_str(), service.c_str()), kSqlOk)
      << sqlStatus().message;
  ASSERT_EQ(dbSetSchema(sqlSession(), "CLIENT_A"), kSqlOk) << sqlStatus().message;
  EXPECT_EQ(sessionUser(), login);
}

// A password is one value whatever it holds: a ';' cannot add an attribute,
// a '}' cannot end it.
TEST_F(OdbcSession, PasswordWithBracesAndSemicolonsIsOneValue) {
  const std::string role = "dralun_odd_" + std::to_string(getpid());
  const std::string password = "a}b;Database=postgres;{c}";
  administer("CREATE ROLE " + role + " LOGIN PASSWORD '" + password + "'");
  installation->execute("", "GRANT USAGE ON SCHEMA client_a TO " + role +
                                "; GRANT SELECT ON client_a.O1003KSTSTELLE TO " + role);
  EXPECT_EQ(sqlConnect(role.c_str(), password.c_str(), driverService().c_str()), kSqlOk)
      << sqlStatus().message;
  EXPECT_EQ(dbSetSchema(sqlSession(), "CLIENT_A"), kSqlOk) << sqlStatus().message;
  EXPECT_EQ(sessionUser(), role);
  sqlDisconnect();
  EXPECT_EQ(sqlConnect(role.c_str(), "a}b", driverService().c_str()), -1017);
  installation->execute("", "REVOKE ALL ON client_a.O1003KSTSTELLE FROM " + role +
                                "; REVOKE USAGE ON SCHEMA client_a FROM " + role);
  administer("DROP ROLE " + role);
}

TEST_F(OdbcSession, FailedConnectsGiveOracleCodesAndNeverShowThePassword) {
  const std::string login = installation->login();
  const std::string password = installation->password();
  const std::string secret = "Geheim-" + password;
  const std::string service = driverService();
  struct Case {
    const char* what;
    std::string login, password, service;
    std::int32_t code;
  } cases[] = {
      {"wrong password", login, secret, service, -1017},
      {"unknown login", "niemand", secret, service, -1017},
      {"no password", login, "", service, -1005},
      {"unknown database", login, password, service + "_weg", -12514},
      {"unknown data source", login, secret, "odbc:DSN=nosuchdsn", -12154},
      {"unknown driver", login, secret, "odbc:Driver=nosuchdriver;Database=x", -12154},
      {"no server there", login, secret,
       "odbc:Driver=" + std::string(kOdbcTestPostgresDriver) + ";Servername=/nonexistent/dralun",
       -12541},
      {"empty service", login, secret, "odbc:", -12154},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sqlConnect(c.login.c_str(), c.password.c_str(), c.service.c_str()), c.code)
        << c.what << ": " << sqlStatus().message;
    EXPECT_EQ(std::string(sqlStatus().message).find(password), std::string::npos) << c.what;
  }
}

// A bare name is a data source, as README shows: the driver reaches the
// server and database the data source names, and a name that no data
// source has is -12154, never a default server or database of the driver.
TEST_F(OdbcSession, BareDataSourceNameReachesThatDataSourceOnly) {
  const std::string service = installation->service();
  const std::string database = service.substr(service.find("Database=") + 9);
  std::string host = environment("DRALUN_TEST_PG_URI");
  host = host.substr(host.find("host=") + 5);
  host = host.substr(0, host.find('&'));
  const std::string name = "dralun-bare-" + std::to_string(getpid());
  {
    std::ofstream sources(environment("ODBCINI"), std::ios::app);
    sources << "\n[" << name << "]\nDriver=" << kOdbcTestPostgresDriver << "\nServername=" << host
            << "\nDatabase=" << database << "\n";
  }
  const std::string login = installation->login(), password = installation->password();
  ASSERT_EQ(sqlConnect(login.c_str(), password.c_str(), ("odbc:" + name).c_str()), kSqlOk)
      << sqlStatus().message;
  char reached[64] = {};
  const HostVariable output[] = {hostString(reached, sizeof reached)};
  EXPECT_EQ(sqlRun("select current_database() into :b0 from pg_catalog.pg_database "
                   "where datname = current_database()",
                   output, 1),
            kSqlOk)
      << sqlStatus().message;
  EXPECT_EQ(std::string(reached), database);
  sqlDisconnect();
  // Names ODBC does not allow in a data source name cannot be one.
  for (const std::string& unknown :
       std::vector<std::string>{name + "-weg", "{" + name + "}", name + " ", "a;b", "[x]"}) {
    EXPECT_EQ(sqlConnect(login.c_str(), password.c_str(), ("odbc:" + unknown).c_str()), -12154)
        << unknown << ": " << sqlStatus().message;
    sqlDisconnect();
  }
}

// answer_timeout never reaches the driver; a value that is no whole number
// of seconds fails the connect as an unknown service does.
TEST_F(OdbcSession, AnswerTimeoutIsTheBackendsOwnAttribute) {
  const std::string login = installation->login(), password = installation->password();
  for (const char* timeout : {"answer_timeout=5", "answer_timeout=0"}) {
    const std::string service = driverService() + ";" + timeout;
    EXPECT_EQ(sqlConnect(login.c_str(), password.c_str(), service.c_str()), kSqlOk)
        << timeout << ": " << sqlStatus().message;
    EXPECT_EQ(dbSetSchema(sqlSession(), "CLIENT_A"), kSqlOk) << sqlStatus().message;
    sqlDisconnect();
  }
  const std::string service = driverService() + ";answer_timeout=5s";
  EXPECT_EQ(sqlConnect(login.c_str(), password.c_str(), service.c_str()), -12154);
}

// The driver's own handling of a failed statement is a setting of the data
// source (Protocol=7.4-0 does nothing, -1 rolls the transaction back, -2, its
// default, the statement), and so is how it sends statements, which decides
// whose savepoint guards them. Under none is work lost without a word.
TEST_F(OdbcSession, DriverRollbackSettingNeverLosesWorkSilently) {
  struct Case {
    const char* setting;
    std::int32_t duplicate;
    const char* committed;
  } cases[] = {
      {";Protocol=7.4-0", -1, "1,2"},
      {";Protocol=7.4-2", -1, "1,2"},
      {";Protocol=7.4-1", -2091, "2"},  // the transaction went with the statement: said so
      {"", -1, "1,2"},                  // the driver's savepoint, in the statement's round trip
      {";UseServerSidePrepare=1", -1, "1,2"},  // the backend's savepoint
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting);
    installation->execute("CLIENT_A", "delete from O1003KSTSTELLE");
    const std::string service = installation->service() + c.setting;
    ASSERT_EQ(dbConnect(sqlSession(), installation->login().c_str(),
                        installation->password().c_str(), service.c_str(), "CLIENT_A"),
              kSqlOk)
        << sqlStatus().message;
    EXPECT_EQ(insertCostCentre("1"), kSqlOk);
    EXPECT_EQ(insertCostCentre("1"), c.duplicate) << sqlStatus().message;
    EXPECT_EQ(insertCostCentre("2"), kSqlOk) << sqlStatus().message;
    EXPECT_EQ(dbCommit(sqlSession()), 1) << sqlStatus().message;
    EXPECT_EQ(costCentres(), c.committed);
    sqlDisconnect();
  }
}

TEST_F(OdbcSession, StatementFailingInOneSchemaRunsInTheNext) {
  ASSERT_EQ(connectTo(*installation, "ZIRODORO"), kSqlOk) << sqlStatus().message;
  EXPECT_EQ(insertCostCentre("1"), -942);  // no such table there
  EXPECT_EQ(dbSetSchema(sqlSession(), "CLIENT_A"), kSqlOk);
  EXPECT_EQ(insertCostCentre("1"), kSqlOk) << sqlStatus().message;  // the same statement
  EXPECT_EQ(dbCommit(sqlSession()), 1);
  EXPECT_EQ(costCentres(), "1");
}

// Windows-1252 is all the program has: a byte it leaves undefined has no
// character to store, a stored character it has no byte for cannot be read.
TEST_F(OdbcSession, TextOutsideWindows1252IsRefusedBothWays) {
  installation->execute("CLIENT_A",
                        "insert into O1003KSTSTELLE (KstApz,KstNum,KstSta) values "
                        "('9',U&'\\03B1',0)");
  ASSERT_EQ(connectTo(*installation, "CLIENT_A"), kSqlOk) << sqlStatus().message;
  char costCentre[31] = "K\x81";
  const HostVariable inputs[] = {hostString(costCentre, sizeof costCentre)};
  EXPECT_EQ(
      sqlRun("insert into O1003KSTSTELLE (KstApz,KstNum,KstSta) values ('2',:b0,0)", inputs, 1),
      -12704);
  char output[31] = {};
  std::int16_t indicator = 0;
  const HostVariable outputs[] = {hostString(output, sizeof output, &indicator)};
  EXPECT_EQ(sqlRun("select KstNum into :b0:b1 from O1003KSTSTELLE where KstApz='9'", outputs, 1),
            -12704);
  EXPECT_EQ(insertCostCentre("3"), kSqlOk) << sqlStatus().message;  // the session goes on
  EXPECT_EQ(dbCommit(sqlSession()), 1);
  EXPECT_EQ(costCentres(), "3,9");
}

// As with the PostgreSQL backend: an open transaction would hold locks on
// every table read, for the whole lookup pass.
TEST_F(OdbcSession, QueriesAndSwitchesOutsideATransactionOpenNone) {
  installation->execute("CLIENT_A",
                        "insert into O1003KSTSTELLE (KstApz,KstNum,KstSta) values ('1','K1',0)");
  ASSERT_EQ(connectTo(*installation, "ZIRODORO"), kSqlOk) << sqlStatus().message;
  EXPECT_EQ(dbSetSchema(sqlSession(), "CLIENT_A"), kSqlOk);
  char costCentre[31] = {};
  EXPECT_EQ(SQLSelectO1003KstStelle(sqlSession(), "1", costCentre), kSqlOk) << sqlStatus().message;
  EXPECT_EQ(SQLSelectO1003KstStelle(sqlSession(), "x", costCentre), kSqlNotFound);
  EXPECT_EQ(programSessionState(), "idle");
  EXPECT_EQ(insertCostCentre("2"), kSqlOk);
  EXPECT_EQ(SQLSelectO1003KstStelle(sqlSession(), "2", costCentre), kSqlOk);  // sees its own row
  EXPECT_EQ(programSessionState(), "idle in transaction");
  EXPECT_EQ(dbCommit(sqlSession()), 1);
  EXPECT_EQ(SQLSelectO1003KstStelle(sqlSession(), "1", costCentre), kSqlOk);
  EXPECT_EQ(programSessionState(), "idle");
  EXPECT_EQ(costCentres(), "1,2");
}

// As with the PostgreSQL backend: the installation's own lock_timeout, set
// anywhere (here the driver's libpq options in the service, and the
// database), stands; without one a lock wait ends after a minute.
TEST_F(OdbcSession, LockTimeoutIsAMinuteUnlessTheInstallationSetsIt) {
  struct Case {
    const char* attribute;
    const char* databaseSetting;
    const char* lockTimeout;
  } cases[] = {
      {"", nullptr, "1min"},
      {";pqopt={options=-clock_timeout=5s}", nullptr, "5s"},
      {";pqopt={options=-cstatement_timeout=7s}", nullptr, "1min"},
      {"", "2s", "2s"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.attribute) + " / " + (c.databaseSetting ? c.databaseSetting : ""));
    if (c.databaseSetting != nullptr) {
      alterTestDatabase(*installation,
                        std::string("set lock_timeout = '") + c.databaseSetting + "'");
    }
    // The connect text's 100 characters are not checked here.
    const std::string service = installation->service() + c.attribute;
    ASSERT_EQ(sqlConnect(installation->login().c_str(), installation->password().c_str(),
                         service.c_str()),
              kSqlOk)
        << sqlStatus().message;
    char value[16] = {};
    const HostVariable output[] = {hostString(value, sizeof value)};
    EXPECT_EQ(sqlRun("select current_setting('lock_timeout') into :b0 from pg_catalog.pg_database "
                     "where datname = current_database()",
                     output, 1),
              kSqlOk)
        << sqlStatus().message;
    EXPECT_EQ(std::string(value).substr(0, std::string(value).find(' ')), c.lockTimeout);
    sqlDisconnect();
  }
}

TEST_F(OdbcSession, LostConnectionIsReportedAndStaysLost) {
  ASSERT_EQ(connectTo(*installation, "CLIENT_A"), kSqlOk) << sqlStatus().message;
  EXPECT_EQ(insertCostCentre("1"), kSqlOk);
  installation->execute("",
                        "select pg_terminate_backend(pid, 5000) from pg_stat_activity "
                        "where pid <> pg_backend_pid() and datname = current_database()");
  EXPECT_EQ(dbCommit(sqlSession()), 0);
  EXPECT_TRUE(sqlIsSessionFailure(sqlStatus().code)) << sqlStatus().message;
  EXPECT_EQ(insertCostCentre("2"), -3114);
  EXPECT_EQ(dbSetSchema(sqlSession(), "CLIENT_A"), -3114);
  EXPECT_EQ(costCentres(), "");
}

}  // namespace

}  // namespace dralun
