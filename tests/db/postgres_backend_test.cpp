// What only the PostgreSQL backend has to get right: the statement rewrite,
// the SQLSTATE table, the credentials and connect failures, statements that
// fail alone inside PostgreSQL's all-or-nothing transactions, the search
// path across savepoints and failed commits, the session's to_date, and a
// connection that goes away. The Oracle behaviour both backends share is
// tested for both elsewhere in this folder.
#include "db/postgresql/postgres_backend.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "db/postgresql/postgres_dialect.h"
#include "db/postgresql/postgres_errors.h"
#include "db/runtime.h"
#include "db/sql_hlp.h"
#include "db/statement.h"
#include "support/backends.h"
#include "support/session.h"
#include "support/silent_server.h"

namespace dralun {

namespace {

TEST(PostgresDialect, RewritesToDateAndSysdateOnlyWhereOracleMeansThem) {
  struct Case {
    const char* oracle;
    const char* postgres;
  } cases[] = {
      {"insert into T (a,b,c) values (:b0,to_date(:b1,'ddmmyy'),sysdate)",
       "insert into T (a,b,c) values ($1,pg_temp.dralun_to_date($2,'ddmmyy'),"
       "date_trunc('second', statement_timestamp())::timestamp(0))"},
      {"select a into :b0 from T where d>=TO_DATE (:b1,'yyyymmdd') and e=:b1",
       "select a  from T where d>=pg_temp.dralun_to_date ($1,'yyyymmdd') and e=$1"},
      // Quoted, qualified or not called: the installation's own names.
      {"select 'to_date(x)', \"sysdate\" into :b0 from T where s.sysdate = x.to_date(1) and "
       "to_date = 1",
       "select 'to_date(x)', \"sysdate\"  from T where s.sysdate = x.to_date(1) and to_date = 1"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(postgresStatementSql(parsedStatement(c.oracle)), c.postgres) << c.oracle;
  }
}

TEST(PostgresDialect, MultiRowInsertRepeatsTheRowWithItsPlaceholdersMovedUp) {
  struct Case {
    const char* single;
    int parametersPerRow;
    const char* threeRows;  // "": no such form
  } cases[] = {
      {"insert into T (a,b,c) values ($1,f($3,'$1 ('),25)", 3,
       "insert into T (a,b,c) values ($1,f($3,'$1 ('),25),($4,f($6,'$1 ('),25),"
       "($7,f($9,'$1 ('),25)"},
      {"INSERT INTO \"values\" VALUES ( $2 , $1 ) ", 2,
       "INSERT INTO \"values\" VALUES ( $2 , $1 ),( $4 , $3 ),( $6 , $5 )"},
      {"insert into T values ($1) returning a", 1, ""},
      {"insert into T values ($1) on conflict do nothing", 1, ""},
      {"insert into T select $1 from U", 1, ""},
      {"insert into T (a) select x from (values ($1)) v(x)", 1, ""},
      {"insert into T values ($1),($2)", 2, ""},
      {"insert into T values ($1, $2)", 1, ""},  // a placeholder past the row's own
      {"update T set a = $1", 1, ""},
      {"select $1", 1, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(postgresMultiRowInsertSql(c.single, c.parametersPerRow, 3), c.threeRows) << c.single;
  }
}

TEST(PostgresDialect, SetInsertReadsTheRowsExpressionsFromArraysOfTheParametersTypes) {
  const std::vector<std::string> twoTypes = {"character varying", "timestamp without time zone"};
  struct Case {
    const char* single;
    std::vector<std::string> types;
    const char* sets;  // "": no such form
  } cases[] = {
      {"insert into T (a,b,c) values ($1,f($2,'$1 ('),25)", twoTypes,
       "insert into T (a,b,c) SELECT dralun_sets.v1,f(dralun_sets.v2,'$1 ('),25 FROM "
       "unnest(CAST($1 AS character varying[]), CAST($2 AS timestamp without time zone[])) AS "
       "dralun_sets(v1, v2)"},
      {"INSERT INTO \"values\" VALUES ( $2 , $1 ) ", twoTypes,
       "INSERT INTO \"values\" SELECT  dralun_sets.v2 , dralun_sets.v1  FROM "
       "unnest(CAST($1 AS character varying[]), CAST($2 AS timestamp without time zone[])) AS "
       "dralun_sets(v1, v2)"},
      {"insert into T values ($1) returning a", {"text"}, ""},
      {"insert into T select $1 from U", {"text"}, ""},
      {"insert into T values ($1),($2)", twoTypes, ""},
      {"insert into T values ($1, $3)", twoTypes, ""},   // a placeholder without a type
      {"insert into T values (1)", {}, ""},              // nothing to read from arrays
      {"insert into T values ($1)", {"integer[]"}, ""},  // unnest would flatten it
      {"insert into T values ($1)", {"unknown"}, ""},
      {"insert into T values ($1)", {"x); drop table T; --"}, ""},
      {"select $1", {"text"}, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(postgresSetInsertSql(c.single, c.types), c.sets) << c.single;
  }
}

TEST(PostgresDialect, ArrayElementsAreQuotedSoThatNoValueIsReadAsAnotherOrAsNull) {
  const std::string texts[] = {"a,b", "\"}{", "back\\slash", "", "NULL", " padded "};
  std::string literal = "{";
  for (const std::string& text : texts) {
    InputValue value;
    value.kind = InputValue::Kind::Text;
    value.text = text;
    appendPostgresArrayElement(literal, value);
  }
  appendPostgresArrayElement(literal, InputValue{});
  InputValue number;
  number.kind = InputValue::Kind::Integer;
  number.integer = -25;
  appendPostgresArrayElement(literal, number);
  literal += '}';
  EXPECT_EQ(literal, "{\"a,b\",\"\\\"}{\",\"back\\\\slash\",\"\",\"NULL\",\" padded \",NULL,-25}");
}
TEST(PostgresDialect, OracleSchemaNameIsTrimmedAndLowerCased) {
  EXPECT_EQ(postgresSchemaName(" \tWerk_NORD$1#\r\n"), "werk_nord$1#");
  EXPECT_EQ(postgresSchemaName("zirodoro"), "zirodoro");
}

TEST(PostgresErrors, SqlStatesMapToOracleCodesByStateThenByClass) {
  struct Case {
    const char* sqlState;
    std::int32_t oracle;
  } cases[] = {
      {"23505", -1},    {"23502", -1400}, {"42P01", -942},   {"3F000", -1435},
      {"28P01", -1017}, {"28000", -1017}, {"22001", -12899}, {"O1843", -1843},
      {"23999", -2290}, {"08006", -3113}, {"XX000", -600},   {"", -600},
  };
  for (const Case& c : cases) EXPECT_EQ(oracleCodeForSqlState(c.sqlState), c.oracle) << c.sqlState;
}

// What leaves the session untrustworthy comes out as a number the run
// stops for.
TEST(PostgresErrors, StorageAndConnectionStatesAreSessionFailures) {
  struct Case {
    const char* sqlState;
    std::int32_t oracle;
  } cases[] = {
      {"53100", -1653}, {"53200", -4030}, {"53300", -12516}, {"53400", -4031},  {"58030", -1114},
      {"58P01", -1114}, {"XX001", -1578}, {"XX002", -1578},  {"25006", -16000}, {"55P03", -54},
      {"57P01", -3113}, {"57P02", -3113}, {"57P03", -1033},  {"57P04", -3113},  {"57P05", -2396},
      {"25P03", -2396}, {"08006", -3113}, {"08001", -3113},  {"57014", -1013},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(oracleCodeForSqlState(c.sqlState), c.oracle) << c.sqlState;
    EXPECT_TRUE(sqlIsSessionFailure(c.oracle)) << c.sqlState;
  }
  for (const char* recordLevel : {"23505", "42P01", "42501", "22007", "40P01", "XX000"}) {
    EXPECT_FALSE(sqlIsSessionFailure(oracleCodeForSqlState(recordLevel))) << recordLevel;
  }
}

// The parameters libpq takes for a service, as it resolves them (no server
// needed: the connect has only started).
std::map<std::string, std::string> resolvedParameters(const char* login, const char* password,
                                                      const std::string& service) {
  const PgConnectParameters parameters =
      postgresConnectParameters(login, password, service.c_str());
  PGconn* connection =
      PQconnectStartParams(parameters.keywords.data(), parameters.values.data(), 1);
  std::map<std::string, std::string> resolved;
  PQconninfoOption* options = PQconninfo(connection);
  for (PQconninfoOption* option = options; option != nullptr && option->keyword != nullptr;
       ++option) {
    if (option->val != nullptr) resolved[option->keyword] = option->val;
  }
  PQconninfoFree(options);
  PQfinish(connection);
  return resolved;
}

// `expected` is found among `resolved`.
void expectParameters(std::map<std::string, std::string> resolved,
                      const std::map<std::string, std::string>& expected) {
  for (const auto& [keyword, value] : expected) EXPECT_EQ(resolved[keyword], value) << keyword;
}

TEST(PostgresConnect, WaitLimitsAreDefaultsThatTheServiceChangesAndTheCredentialsWin) {
  const std::string socket = "postgresql:///x?host=/nonexistent/dralun";
  const std::map<std::string, std::string> defaults =
      resolvedParameters("dralun", "geheim", socket);
  expectParameters(defaults, {{"connect_timeout", "30"},
                              {"keepalives", "1"},
                              {"keepalives_idle", "30"},
                              {"keepalives_interval", "10"},
                              {"keepalives_count", "3"},
                              {"tcp_user_timeout", "60000"}});
  // lock_timeout is set in the session instead: "options" in the service
  // would replace the program's whole.
  EXPECT_EQ(
      defaults.count("options") ? defaults.at("options").find("lock_timeout") : std::string::npos,
      std::string::npos);

  expectParameters(
      resolvedParameters("dralun", "geheim",
                         socket +
                             "&connect_timeout=5&tcp_user_timeout=9000&keepalives=0&user=postgres"
                             "&password=x&options=-c%20lock_timeout%3D5s"),
      {{"connect_timeout", "5"},
       {"tcp_user_timeout", "9000"},
       {"keepalives", "0"},
       {"options", "-c lock_timeout=5s"},
       {"user", "dralun"},
       {"password", "geheim"}});
}

// answer_timeout is the program's own: libpq would refuse it.
TEST(PostgresConnect, AnswerTimeoutIsTakenOutOfTheServiceBeforeLibpqReadsIt) {
  struct Case {
    const char* service;
    const char* forLibpq;
    int seconds;
  } cases[] = {
      {"postgresql:///x?host=/h", "postgresql:///x?host=/h", 300},
      {"postgresql:///x", "postgresql:///x", 300},
      {"postgresql:///x?answer_timeout=7", "postgresql:///x", 7},
      {"postgres://h:5/x?host=/h&answer_timeout=0&connect_timeout=5",
       "postgres://h:5/x?host=/h&connect_timeout=5", 0},
      {"postgresql:///x?answer_timeout=5&answer_timeout=600", "postgresql:///x", 600},
  };
  for (const Case& c : cases) {
    const PgConnectParameters parameters = postgresConnectParameters("dralun", "geheim", c.service);
    EXPECT_TRUE(parameters.serviceReadable) << c.service;
    EXPECT_EQ(*parameters.service, c.forLibpq);
    EXPECT_EQ(parameters.answerLimit, std::chrono::seconds(c.seconds)) << c.service;
  }
  EXPECT_EQ(resolvedParameters("dralun", "geheim",
                               "postgresql:///x?host=/nonexistent&answer_timeout=9")["host"],
            "/nonexistent");
  for (const char* value : {"", "abc", "-1", "1.5", "1234567", "5s"}) {
    const std::string service = std::string("postgresql:///x?answer_timeout=") + value;
    EXPECT_FALSE(postgresConnectParameters("dralun", "geheim", service.c_str()).serviceReadable)
        << value;
    EXPECT_EQ(sqlConnect("dralun", "geheim", service.c_str()), -12154) << value;
  }
}

TEST(PostgresConnect, SilentServerFailsTheConnectAfterConnectTimeout) {
  const SilentServer server;
  ASSERT_NE(server.port(), 0);
  const std::string service =
      "postgresql://127.0.0.1:" + std::to_string(server.port()) + "/x?connect_timeout=2";
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(sqlConnect("dralun", "geheim", service.c_str()), -12170) << sqlStatus().message;
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_TRUE(sqlIsSessionFailure(sqlStatus().code));
  // libpq counts connect_timeout on a clock of whole seconds: the 2 s end
  // between one and two seconds after the start.
  EXPECT_GE(waited, std::chrono::seconds(1));
  EXPECT_LT(waited, std::chrono::seconds(20));
}

// --- On the test server -------------------------------------------------------

class PostgresSession : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!postgresTestServerConfigured()) {
      const char* ci = std::getenv("CI");
      if (ci != nullptr && std::strcmp(ci, "true") == 0) {
        FAIL() << "no PostgreSQL test server: run under scripts/with-postgres.sh";
      }
      GTEST_SKIP() << "no PostgreSQL test server (DRALUN_TEST_PG_URI)";
    }
    installation = makePostgresInstallation();
    installation->createClientSchema("CLIENT_A");
    installation->createClientSchema("CLIENT_B");
  }

  void TearDown() override { sqlDisconnect(); }

  std::int32_t connect(const char* schema = "ZIRODORO") { return connectTo(*installation, schema); }

  std::string costCentres(const char* schema) {
    std::string places;
    for (const TestRow& row :
         installation->query(schema, "select KstApz from O1003KSTSTELLE order by KstApz")) {
      places += (places.empty() ? "" : ",") + row[0].value_or("NULL");
    }
    return places;
  }

  // Runs a one-output query; the output's text, or "" on failure.
  std::string selectText(const char* sql, std::vector<HostVariable> inputs, std::int32_t& code) {
    char output[64] = {};
    std::int16_t indicator = 0;
    inputs.insert(inputs.begin(), hostString(output, sizeof output, &indicator));
    code = sqlRun(sql, inputs.data(), static_cast<int>(inputs.size()));
    return code == kSqlOk ? output : "";
  }

  // The program's session as the server sees it: "idle", "idle in transaction"...
  std::string programSessionState() {
    const std::vector<TestRow> rows =
        installation->query("",
                            "select state from pg_stat_activity where application_name = 'dralun' "
                            "and datname = current_database()");
    return rows.size() == 1 && rows[0][0] ? *rows[0][0] : "(" + std::to_string(rows.size()) + ")";
  }

  // Only this test's database: tests running in parallel have their own.
  void killProgramSessions() {
    installation->execute("",
                          "select pg_terminate_backend(pid, 5000) from pg_stat_activity "
                          "where application_name = 'dralun' and pid <> pg_backend_pid() "
                          "and datname = current_database()");
  }

  std::unique_ptr<TestInstallation> installation;
};

// The service with one more URI parameter.
std::string withParameter(const std::string& service, const std::string& parameter) {
  return service + (service.find('?') == std::string::npos ? "?" : "&") + parameter;
}

TEST_F(PostgresSession, SettingsLoginWinsOverAUserInTheService) {
  // The admin URI names the superuser; LOGIN and PASS must still be the ones used.
  const std::string service = withParameter(installation->service(), "user=postgres");
  ASSERT_EQ(dbConnect(sqlSession(), installation->login().c_str(), installation->password().c_str(),
                      service.c_str(), "ZIRODORO"),
            kSqlOk)
      << sqlStatus().message;
  std::int32_t code = 0;
  EXPECT_EQ(selectText("select session_user into :b0 from Vrs102Whl", {}, code),
            installation->login());
  EXPECT_EQ(code, kSqlOk) << sqlStatus().message;
}

TEST_F(PostgresSession, FailedConnectsGiveOracleCodesAndNeverShowThePassword) {
  const std::string service = installation->service();
  const std::string login = installation->login();
  const std::string password = installation->password();
  const std::string secret = "Geheim-" + password;
  const size_t query = std::min(service.find('?'), service.size());
  const std::string otherDatabase = service.substr(0, query) + "_gone" + service.substr(query);
  struct Case {
    const char* what;
    std::string login, password, service;
    std::int32_t code;
  } cases[] = {
      {"wrong password", login, secret, service, -1017},
      {"unknown login", "niemand", secret, service, -1017},
      // Not one from the service or the environment either (PGPASSWORD below).
      {"no password", login, "", service, -1005},
      {"no password, but one in the service", login, "",
       withParameter(service, "password=" + password), -1005},
      {"unknown database", login, password, otherDatabase, -12514},
      {"no server there", login, secret, "postgresql:///x?host=/nonexistent/dralun", -12541},
      {"malformed URI", login, secret, "postgresql://[::1/x", -12154},
      // libpq quotes a value it cannot decode.
      {"malformed password in the service", login, secret,
       withParameter(service, "password=%zz" + password), -12154},
  };
  setenv("PGPASSWORD", password.c_str(), 1);
  for (const Case& c : cases) {
    EXPECT_EQ(sqlConnect(c.login.c_str(), c.password.c_str(), c.service.c_str()), c.code)
        << c.what << ": " << sqlStatus().message;
    EXPECT_EQ(std::string(sqlStatus().message).find(password), std::string::npos) << c.what;
  }
  unsetenv("PGPASSWORD");
}

// An open transaction holds locks on every table it has read, which would
// block other sessions' DDL and vacuum for the whole lookup pass.
TEST_F(PostgresSession, QueriesOutsideATransactionOpenNone) {
  installation->execute("CLIENT_A",
                        "insert into O1003KSTSTELLE (KstApz,KstNum,KstSta) values ('1','K1',0)");
  ASSERT_EQ(connect("CLIENT_A"), kSqlOk) << sqlStatus().message;
  std::int32_t code = 0;
  EXPECT_EQ(selectText("select KstNum into :b0:b1 from O1003KSTSTELLE", {}, code), "K1");
  EXPECT_EQ(
      selectText("select KstNum into :b0:b1 from O1003KSTSTELLE where KstApz = 'x'", {}, code), "");
  EXPECT_EQ(code, kSqlNotFound);
  EXPECT_EQ(programSessionState(), "idle");
  EXPECT_EQ(insertCostCentre("2"), kSqlOk);
  EXPECT_EQ(
      selectText("select KstNum into :b0:b1 from O1003KSTSTELLE where KstApz = '2'", {}, code),
      "KST");  // sees the transaction's own row
  EXPECT_EQ(programSessionState(), "idle in transaction");
  EXPECT_EQ(dbCommit(sqlSession()), 1);
  EXPECT_EQ(
      selectText("select KstNum into :b0:b1 from O1003KSTSTELLE where KstApz = '1'", {}, code),
      "K1");
  EXPECT_EQ(programSessionState(), "idle");
  EXPECT_EQ(costCentres("CLIENT_A"), "1,2");
}

TEST_F(PostgresSession, FailedStatementUndoesOnlyItselfAndTheTransactionGoesOn) {
  ASSERT_EQ(connect("CLIENT_A"), kSqlOk) << sqlStatus().message;
  EXPECT_EQ(insertCostCentre("1"), kSqlOk);
  EXPECT_EQ(insertCostCentre("1"), -1);  // fails when it runs
  EXPECT_EQ(dbSetSchema(sqlSession(), "ZIRODORO"), kSqlOk);
  EXPECT_EQ(insertCostCentre("2"), -942);  // fails when it is prepared
  EXPECT_EQ(dbSetSchema(sqlSession(), "CLIENT_A"), kSqlOk);
  EXPECT_EQ(insertCostCentre("2"), kSqlOk);  // the same statement, prepared now
  EXPECT_EQ(insertCostCentre("12345678"), -12899);
  EXPECT_EQ(costCentres("CLIENT_A"), "");  // nothing auto-commits
  EXPECT_EQ(dbCommit(sqlSession()), 1);
  EXPECT_EQ(costCentres("CLIENT_A"), "1,2");
  EXPECT_EQ(insertCostCentre("3"), kSqlOk);
  sqlDisconnect();  // uncommitted work is lost
  EXPECT_EQ(costCentres("CLIENT_A"), "1,2");
}

// The first statement of a transaction runs without a savepoint: its
// failure ends the transaction, and what comes next is as if it never began.
TEST_F(PostgresSession, FailedFirstStatementOfATransactionLeavesNoneOpen) {
  installation->execute("CLIENT_A",
                        "insert into O1003KSTSTELLE (KstApz,KstNum,KstSta) values ('1','K1',0)");
  ASSERT_EQ(connect("CLIENT_A"), kSqlOk) << sqlStatus().message;
  EXPECT_EQ(insertCostCentre("1"), -1);
  EXPECT_EQ(dbCommit(sqlSession()), 1);
  EXPECT_EQ(programSessionState(), "idle");
  EXPECT_EQ(insertCostCentre("1"), -1);
  std::int32_t code = 0;
  EXPECT_EQ(
      selectText("select KstNum into :b0:b1 from O1003KSTSTELLE where KstApz = '1'", {}, code),
      "K1");
  EXPECT_EQ(programSessionState(), "idle");  // the query after it opens none
  EXPECT_EQ(insertCostCentre("12345678"), -12899);
  EXPECT_EQ(insertCostCentre("2"), kSqlOk);  // begins the transaction again
  EXPECT_EQ(insertCostCentre("2"), -1);      // fails alone
  EXPECT_EQ(insertCostCentre("3"), kSqlOk);
  EXPECT_EQ(programSessionState(), "idle in transaction");
  EXPECT_EQ(costCentres("CLIENT_A"), "1");
  EXPECT_EQ(dbCommit(sqlSession()), 1);
  EXPECT_EQ(costCentres("CLIENT_A"), "1,2,3");
}

TEST_F(PostgresSession, SchemaSwitchHoldsAcrossFailedStatementsAndAFailedCommit) {
  installation->execute("CLIENT_B",
                        "alter table O1003KSTSTELLE drop constraint o1003kststelle_pkey;"
                        "alter table O1003KSTSTELLE add unique (KstApz) deferrable initially "
                        "deferred");
  ASSERT_EQ(connect(), kSqlOk) << sqlStatus().message;
  EXPECT_EQ(dbSetSchema(sqlSession(), "NOSUCHSCHEMA"), kOraUserNotFound);
  EXPECT_EQ(dbSetSchema(sqlSession(), "CLIENT_A "), kSqlOk);  // as the fixed-width column gives it
  EXPECT_EQ(insertCostCentre("1"), kSqlOk);                   // opens the transaction
  EXPECT_EQ(dbSetSchema(sqlSession(), "CLIENT_B"), kSqlOk);   // switched inside it...
  EXPECT_EQ(insertCostCentre(""), -1400);                     // ...and a failed statement keeps it
  EXPECT_EQ(dbSetSchema(sqlSession(), "NOSUCHSCHEMA"), kOraUserNotFound);
  EXPECT_EQ(insertCostCentre("7"), kSqlOk);
  EXPECT_EQ(insertCostCentre("7"), kSqlOk);  // the duplicate shows at COMMIT
  EXPECT_EQ(dbCommit(sqlSession()), 0);
  EXPECT_EQ(sqlStatus().code, -1);
  EXPECT_EQ(costCentres("CLIENT_A"), "");    // the whole transaction is gone...
  EXPECT_EQ(insertCostCentre("8"), kSqlOk);  // ...but not the schema switch
  EXPECT_EQ(dbCommit(sqlSession()), 1);
  EXPECT_EQ(costCentres("CLIENT_B"), "8");
}

// A switch back to a schema reached before travels with the next
// statement; a statement that then fails outside a transaction must not take
// the switch along, or the session would read and write another client's
// tables while it believes itself in the right one.
TEST_F(PostgresSession, SwitchBackHoldsWhenTheStatementAfterItFails) {
  installation->execute("CLIENT_A",
                        "insert into O1003KSTSTELLE (KstApz, KstNum, KstSta) "
                        "values ('12', 'KST-A', 0)");
  installation->execute("CLIENT_B",
                        "insert into O1003KSTSTELLE (KstApz, KstNum, KstSta) "
                        "values ('12', 'KST-B', 0)");
  ASSERT_EQ(connect(), kSqlOk) << sqlStatus().message;
  ASSERT_EQ(dbSetSchema(sqlSession(), "CLIENT_A"), kSqlOk);
  ASSERT_EQ(dbSetSchema(sqlSession(), "CLIENT_B"), kSqlOk);
  ASSERT_EQ(dbSetSchema(sqlSession(), "CLIENT_A"), kSqlOk);  // reached before: may wait
  std::int32_t code = 0;
  selectText("select KstNum into :b0 from NO_SUCH_TABLE", {}, code);
  EXPECT_EQ(code, -942);
  char workplace[] = "12";
  EXPECT_EQ(selectText("select KstNum into :b0 from O1003KSTSTELLE where KstApz=:b1",
                       {hostString(workplace, sizeof workplace)}, code),
            "KST-A");
  EXPECT_EQ(code, kSqlOk) << sqlStatus().message;
}

TEST_F(PostgresSession, WindowsLatin1TextIsStoredAsItsCharacters) {
  ASSERT_EQ(connect("CLIENT_A"), kSqlOk) << sqlStatus().message;
  char costCentre[31] = "K\xF6ln \x80";
  const HostVariable inputs[] = {hostString(costCentre, sizeof costCentre)};
  ASSERT_EQ(
      sqlRun("insert into O1003KSTSTELLE (KstApz,KstNum,KstSta) values ('1',:b0,0)", inputs, 1),
      kSqlOk)
      << sqlStatus().message;
  std::int32_t code = 0;
  EXPECT_EQ(selectText("select KstNum into :b0:b1 from O1003KSTSTELLE", {}, code), "K\xF6ln \x80");
  // A byte that Windows-1252 leaves undefined has no character to store.
  std::strcpy(costCentre, "K\x81");
  EXPECT_EQ(
      sqlRun("insert into O1003KSTSTELLE (KstApz,KstNum,KstSta) values ('2',:b0,0)", inputs, 1),
      -12704);
  EXPECT_EQ(dbCommit(sqlSession()), 1);
  // The UTF-8 database holds the characters, not the bytes.
  const std::vector<TestRow> rows =
      installation->query("CLIENT_A", "select KstNum = U&'K\\00F6ln \\20AC' from O1003KSTSTELLE");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][0], "t");
}

// The program's session, with `parameter` added to the service (the
// connect text's 100 characters are not checked here).
std::int32_t connectWith(const TestInstallation& installation, const std::string& parameter,
                         const char* schema) {
  const std::string service =
      parameter.empty() ? installation.service() : withParameter(installation.service(), parameter);
  const std::int32_t connected =
      sqlConnect(installation.login().c_str(), installation.password().c_str(), service.c_str());
  return connected != kSqlOk ? connected : dbSetSchema(sqlSession(), schema);
}

TEST_F(PostgresSession, LockNotGrantedWithinLockTimeoutFailsTheStatementWithMinus54) {
  installation->execute("CLIENT_A", "BEGIN; LOCK TABLE O1003KSTSTELLE IN EXCLUSIVE MODE");
  ASSERT_EQ(connectWith(*installation, "options=-c%20lock_timeout%3D300", "CLIENT_A"), kSqlOk)
      << sqlStatus().message;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(insertCostCentre("1"), -54) << sqlStatus().message;
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_TRUE(sqlIsSessionFailure(sqlStatus().code));
  EXPECT_GE(waited, std::chrono::milliseconds(300));
  EXPECT_LT(waited, std::chrono::seconds(20));
  installation->execute("", "ROLLBACK");
  EXPECT_EQ(insertCostCentre("2"), kSqlOk) << sqlStatus().message;
  EXPECT_EQ(dbCommit(sqlSession()), 1);
  EXPECT_EQ(costCentres("CLIENT_A"), "2");
}

TEST_F(PostgresSession, LockTimeoutIsAMinuteUnlessTheInstallationSetsIt) {
  struct Case {
    const char* parameter;
    const char* databaseSetting;
    const char* lockTimeout;
  } cases[] = {
      {"", nullptr, "1min"},
      {"options=-c%20lock_timeout%3D5s", nullptr, "5s"},
      // Options for something else do not take the default away.
      {"options=-c%20statement_timeout%3D7s", nullptr, "1min"},
      {"", "2s", "2s"},
      {"options=-c%20lock_timeout%3D0", "2s", "0"},  // never give up: the installation's choice
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.parameter) + " / " + (c.databaseSetting ? c.databaseSetting : ""));
    if (c.databaseSetting != nullptr) {
      alterTestDatabase(*installation,
                        std::string("set lock_timeout = '") + c.databaseSetting + "'");
    }
    ASSERT_EQ(connectWith(*installation, c.parameter, "ZIRODORO"), kSqlOk) << sqlStatus().message;
    std::int32_t code = 0;
    EXPECT_EQ(
        selectText("select current_setting('lock_timeout') into :b0 from Vrs102Whl", {}, code),
        c.lockTimeout);
    EXPECT_EQ(code, kSqlOk) << sqlStatus().message;
    sqlDisconnect();
  }
}

// A lock not granted to one of the queries asked together ends the run
// there: the sets behind it are not asked (each would wait again), and the
// statement asked alone once more, as the caller does for its message, gets
// the same answer without a second wait.
TEST_F(PostgresSession, LockNotGrantedToQueriesAskedTogetherIsWaitedForOnce) {
  const char* const kPlace = "select KstNum into :b0:b1 from O1003KSTSTELLE where KstApz = :b2";
  char places[3][4] = {"1", "2", "3"};
  char numbers[3][8] = {};
  std::int16_t indicators[3] = {};
  std::vector<HostVariable> sets;
  for (int set = 0; set < 3; ++set) {
    sets.push_back(hostString(numbers[set], 8, &indicators[set]));
    sets.push_back(hostString(places[set], 4));
  }
  std::int32_t codes[3] = {};
  // The lock meets the statement's prepare, or, prepared before, its run.
  for (const bool preparedBefore : {false, true}) {
    SCOPED_TRACE(preparedBefore ? "prepared before" : "prepared with the queries");
    ASSERT_EQ(connectWith(*installation, "options=-c%20lock_timeout%3D1000", "CLIENT_A"), kSqlOk)
        << sqlStatus().message;
    if (preparedBefore) {
      ASSERT_TRUE(sqlRunQueriesTogether(kPlace, sets.data(), 2, 3, codes));
      EXPECT_EQ(codes[0], kSqlNotFound);
    }
    installation->execute("CLIENT_A", "BEGIN; LOCK TABLE O1003KSTSTELLE IN ACCESS EXCLUSIVE MODE");
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(sqlRunQueriesTogether(kPlace, sets.data(), 2, 3, codes));
    EXPECT_EQ(codes[0], -54);
    EXPECT_EQ(sqlStatus().code, -54);
    EXPECT_EQ(sqlRun(kPlace, sets.data(), 2), -54) << sqlStatus().message;
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, std::chrono::seconds(1));
    EXPECT_LT(waited, std::chrono::milliseconds(1900));
    installation->execute("", "ROLLBACK");
    sqlDisconnect();
  }
}

// The server process of the session stops (SIGSTOP) before the program
// sends: whatever the program waits for, it gives up after answer_timeout
// seconds of silence, and closes the connection, so that the server, running
// again, rolls back what it has not committed. At a COMMIT the outcome is
// unknown.
TEST_F(PostgresSession, StoppedServerProcessEndsEveryWaitAfterTheAnswerTimeout) {
  if (geteuid() != 0) GTEST_SKIP() << "signals to the server's processes need root";
  const char* const kPlace = "select KstNum into :b0:b1 from O1003KSTSTELLE where KstApz = :b2";
  char places[2][4] = {"1", "2"};
  char numbers[2][8] = {};
  std::int16_t indicators[2] = {};
  const HostVariable sets[] = {
      hostString(numbers[0], 8, &indicators[0]),
      hostString(places[0], 4),
      hostString(numbers[1], 8, &indicators[1]),
      hostString(places[1], 4),
  };
  const HostVariable inserts[] = {hostString(places[0], 4), hostString(places[1], 4)};
  std::int32_t codes[2] = {};
  struct Case {
    const char* what;
    bool inTransaction;  // queries are asked together outside one only
    std::function<std::int32_t()> call;
    std::int32_t code;
  } cases[] = {
      {"a statement", true, [] { return insertCostCentre("1"); }, -3135},
      {"queries asked together", false,
       [&] {
         sqlRunQueriesTogether(kPlace, sets, 2, 2, codes);
         return sqlStatus().code;
       },
       -3135},
      {"inserts together", true,
       [&] {
         sqlRunEach("insert into O1003KSTSTELLE (KstApz,KstNum,KstSta) values (:b0,'K',0)", inserts,
                    1, 2);
         return sqlStatus().code;
       },
       -3135},
      {"a commit", true,
       [] {
         dbCommit(sqlSession());
         return sqlStatus().code;
       },
       kOraEndOfChannel},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(connectWith(*installation, "answer_timeout=1", "CLIENT_A"), kSqlOk)
        << sqlStatus().message;
    if (c.inTransaction) {
      ASSERT_EQ(insertCostCentre("0"), kSqlOk);
    }
    const std::vector<TestRow> backend = installation->query(
        "",
        "select pid from pg_stat_activity where application_name = 'dralun' and "
        "datname = current_database()");
    ASSERT_EQ(backend.size(), 1u);
    const pid_t pid = std::stoi(backend[0][0].value_or("0"));
    ASSERT_EQ(kill(pid, SIGSTOP), 0);
    const auto start = std::chrono::steady_clock::now();
    const std::int32_t code = c.call();
    const auto waited = std::chrono::steady_clock::now() - start;
    kill(pid, SIGCONT);
    EXPECT_EQ(code, c.code) << sqlStatus().message;
    EXPECT_TRUE(sqlIsSessionFailure(code));
    if (code == -3135) {
      EXPECT_STREQ(sqlStatus().message, "ORA-03135: connection lost contact: no answer for 1 s");
    }
    EXPECT_GE(waited, std::chrono::seconds(1));
    EXPECT_LT(waited, std::chrono::seconds(10));
    // Queries asked ahead leave the loss to the statement that needs them.
    if (!c.inTransaction) {
      EXPECT_EQ(insertCostCentre("3"), code);
    }
    EXPECT_EQ(insertCostCentre("3"), kOraNotConnected);
    sqlDisconnect();
    for (int attempt = 0; attempt < 200 && programSessionState() != "(0)"; ++attempt) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // A COMMIT the server had taken may still go through: its outcome is
    // unknown (on a Unix socket, the server reads what was sent before the
    // close).
    const std::string stored = costCentres("CLIENT_A");
    EXPECT_TRUE(stored.empty() || (c.code == kOraEndOfChannel && stored == "0")) << stored;
  }
}

TEST_F(PostgresSession, LostConnectionIsReportedAndStaysLost) {
  ASSERT_EQ(connect("CLIENT_A"), kSqlOk) << sqlStatus().message;
  EXPECT_EQ(insertCostCentre("1"), kSqlOk);
  killProgramSessions();
  EXPECT_EQ(dbCommit(sqlSession()), 0);
  EXPECT_EQ(sqlStatus().code, kOraEndOfChannel);
  EXPECT_EQ(insertCostCentre("2"), kOraNotConnected);
  EXPECT_EQ(dbSetSchema(sqlSession(), "CLIENT_B"), kOraNotConnected);
  EXPECT_EQ(costCentres("CLIENT_A"), "");
}

}  // namespace

}  // namespace dralun
