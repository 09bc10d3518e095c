#include "db/odbc/odbc_dialect.h"

#include <cctype>

#include "db/postgresql/postgres_dialect.h"
#include "db/postgresql/postgres_errors.h"
#include "db/schema_name.h"

namespace dralun {

namespace {

bool startsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// libpq's messages for a connection that went away under a statement.
bool lostConnection(std::string_view message) {
  for (const char* part :
       {"server closed the connection unexpectedly", "no connection to the server",
        "could not receive data from server", "could not send data to server"}) {
    if (contains(message, part)) return true;
  }
  return false;
}

class PostgresOverOdbc : public OdbcDialect {
 public:
  const char* serverName() const override { return "PostgreSQL"; }

  // As the PostgreSQL backend's session: its set-up, and a lock not
  // granted within a minute fails the statement (-54) unless the
  // installation has set lock_timeout itself.
  std::vector<std::string> sessionSetup() const override {
    return {postgresSessionSetup(), postgresDefaultLockTimeout()};
  }

  std::string statementSql(const ParsedStatement& statement,
                           std::vector<int>& markerInputs) const override {
    return postgresFunctionsSql(renderSqlWithMarkers(statement, markerInputs));
  }

  bool dateInputSql(const ParsedStatement& statement, std::string& sql,
                    std::vector<int>& markerInputs, std::vector<DateInput>& dates) const override {
    std::string numbered;
    std::vector<int> unreferenced;  // not bound at all: no marker reads them
    if (!postgresDateInputSql(statement, numbered, dates, unreferenced)) return false;
    sql = postgresPositionalMarkers(numbered, markerInputs);
    return true;
  }

  // PostgreSQL's PREPARE, whose statement outlives a rollback; the
  // markers become $1, $2, ... in order, each read once.
  bool serverPrepared(const std::string& sql, const std::string& name, std::string& prepare,
                      std::string& execute) const override {
    return postgresServerPrepared(sql, name, prepare, execute);
  }

  // An INSERT of one row read from arrays: unnest hands their elements
  // over row by row, with the single statement's expressions on them.
  std::string markerTypesQuery(const std::string& single) const override {
    if (!isPlainSqlName(single)) return "";
    return "SELECT pg_catalog.format_type(p.t, NULL) FROM pg_catalog.pg_prepared_statements s, "
           "unnest(s.parameter_types) WITH ORDINALITY AS p(t, n) WHERE s.name = '" +
           single + "' ORDER BY p.n";
  }

  bool setStatement(const std::string& sql, const std::vector<std::string>& markerTypes,
                    const std::string& name, std::string& prepare,
                    std::string& execute) const override {
    std::string numbered;
    int markers = 0;
    if (!postgresNumberedMarkers(sql, numbered, markers)) return false;
    const std::string sets = postgresSetInsertSql(numbered, markerTypes);
    if (sets.empty()) return false;
    postgresPrepareAndExecute(name, sets, markers, prepare, execute);
    return true;
  }

  std::string setValues(const std::vector<std::vector<InputValue>>& sets, std::size_t first,
                        std::size_t end, std::size_t input) const override {
    std::string literal = "{";
    for (std::size_t set = first; set < end; ++set) {
      appendPostgresArrayElement(literal, sets[set][input]);
    }
    literal += '}';
    return literal;
  }

  // SET search_path takes any name; the schema is looked up first, and the
  // path set only when it is found.
  OdbcSchemaSwitch schemaSwitch(std::string_view name) const override {
    const std::string schema = postgresSchemaName(name);
    std::string quoted = "\"";
    for (const char c : schema) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    quoted += '"';
    return {
        "SELECT pg_catalog.set_config('search_path', ?, false) "
        "FROM pg_catalog.pg_namespace WHERE nspname = ?",
        {quoted, schema},
        true};
  }

  // Only the search path is set: the schema was found before. The value
  // (the quoted name) as a string literal.
  std::string schemaSwitchText(const OdbcSchemaSwitch& change) const override {
    std::string literal = "'";
    for (const char c : change.parameters.front())
      literal += c == '\'' ? std::string("''") : std::string(1, c);
    return "SELECT pg_catalog.set_config('search_path', " + literal + "', false)";
  }

  // The PostgreSQL backend's advisory lock, so that runs through either
  // backend keep each other off.
  std::string runLockQuery(std::string_view systemSchema) const override {
    const std::string key = postgresSchemaName(systemSchema);
    if (!isPlainSqlName(key)) return "";
    return "SELECT CASE WHEN pg_catalog.pg_try_advisory_lock(pg_catalog.hashtext('" + key +
           "'), pg_catalog.hashtext('dralun')) THEN 1 ELSE 0 END";
  }

  bool needsStatementSavepoints() const override { return true; }
  // One round trip: the savepoint of the statement before goes.
  const char* savepointSql(bool renew) const override {
    return renew ? "RELEASE SAVEPOINT dralun_statement; SAVEPOINT dralun_statement"
                 : "SAVEPOINT dralun_statement";
  }
  // A failed set aborts the transaction, or the driver's own savepoint
  // takes the whole array back with it.
  bool keepsSetsBeforeFailedOne() const override { return false; }
  bool bindsIntegersAsText() const override { return true; }

  SqlResult failure(std::string_view sqlState, std::int32_t,
                    std::string_view message) const override {
    std::int32_t code = odbcDriverStateCode(sqlState);
    // The driver passes libpq's word that the connection went under its
    // general state (HY000, "Error while preparing parameters" and the like).
    if (sqlState == "HY000" && lostConnection(message)) code = kOraEndOfChannel;
    // The transaction failed before, and nothing was undone: it is lost.
    if (sqlState == "25P02") code = kOraTransactionRolledBack;
    if (code == 0) code = oracleCodeForSqlState(std::string(sqlState).c_str());
    return {code, odbcPlainMessage(message)};
  }
};

class OracleOverOdbc : public OdbcDialect {
 public:
  const char* serverName() const override { return "Oracle"; }

  std::vector<std::string> sessionSetup() const override { return {}; }

  // The program's statements are Oracle's: only the INTO list goes (the
  // outputs are fetched) and the host variables become ODBC's markers.
  std::string statementSql(const ParsedStatement& statement,
                           std::vector<int>& markerInputs) const override {
    return renderSqlWithMarkers(statement, markerInputs);
  }

  OdbcSchemaSwitch schemaSwitch(std::string_view name) const override {
    return {"ALTER SESSION SET CURRENT_SCHEMA=" + std::string(name), {}, false};
  }

  // Oracle's switch is one statement already: sent when it is made.
  std::string schemaSwitchText(const OdbcSchemaSwitch&) const override { return ""; }

  bool needsStatementSavepoints() const override { return false; }
  // Oracle has no RELEASE SAVEPOINT: a savepoint set again under the same
  // name replaces the older one.
  const char* savepointSql(bool) const override { return "SAVEPOINT dralun_statement"; }
  // Oracle undoes a failed statement, and within an array the failed set,
  // alone; its ODBC driver stops at that set. Taken from Oracle's and
  // ODBC's documentation only: no Oracle server runs here, so the shapes
  // are checked on paper (odbc_backend_test.cpp), and any other shape the
  // driver gives is undone to the savepoint and sent again one by one.
  bool keepsSetsBeforeFailedOne() const override { return true; }
  bool bindsIntegersAsText() const override { return false; }

  // Oracle's driver gives the ORA number as the native error; the runtime
  // writes its own "ORA-nnnnn: " before the message.
  SqlResult failure(std::string_view sqlState, std::int32_t nativeError,
                    std::string_view message) const override {
    std::string text = odbcPlainMessage(message);
    if (startsWith(text, "ORA-")) {
      const size_t colon = text.find(": ");
      if (colon != std::string::npos && colon <= 10) text.erase(0, colon + 2);
    }
    if (nativeError > 0) return {-nativeError, text};
    const std::int32_t code = odbcDriverStateCode(sqlState);
    return {code != 0 ? code : kOraInternalError, text};
  }
};

const PostgresOverOdbc kPostgres;
const OracleOverOdbc kOracle;

struct StateCode {
  const char* sqlState;
  std::int32_t oracleCode;
};

const StateCode kDriverStates[] = {
    {"08S01",
     kOraEndOfChannel},  // communication link failure: end-of-file on communication channel
    {"08007", kOraEndOfChannel},        // connection failure during transaction
    {"08003", kOraNotConnected},        // connection not open: not connected
    {"HYT00", kOraConnectTimeout},      // timeout expired
    {"HYT01", kOraConnectTimeout},      // connection timeout expired
    {"HY008", kOraCancelled},           // operation canceled: user requested cancel
    {"HY001", kOraOutOfProcessMemory},  // memory allocation error: out of process memory
};

// Connect failures that drivers report under one general state (08001; the
// driver manager's 01000), told apart by the message, first match wins.
struct MessageCode {
  const char* part;
  std::int32_t oracleCode;
};

const MessageCode kConnectMessages[] = {
    {"no password supplied", kOraNullPassword},  // null password given; logon denied
    {"authentication failed", kOraLogonDenied},
    {"role \"", kOraLogonDenied},
    {"pg_hba.conf", kOraLogonDenied},
    {"database \"", kOraServiceNotKnown},  // database ... does not exist: service not known
    {"could not translate host name", kOraUnknownService},
    {"Can't open lib", kOraUnknownService},  // the driver manager finds no such driver
    {"timeout expired", kOraConnectTimeout},
};

const StateCode kConnectStates[] = {
    {"28000", kOraLogonDenied},     // login or password refused
    {"28P01", kOraLogonDenied},     //
    {"IM002", kOraUnknownService},  // data source name not found
    {"IM003", kOraUnknownService},  // driver could not be loaded
    {"IM012", kOraUnknownService},  // DRIVER keyword syntax error
    {"HYT00", kOraConnectTimeout},  // login timeout expired
    {"HYT01", kOraConnectTimeout},
};

// The number of an "ORA-nnnnn" in the text, or 0.
std::int32_t oraNumberIn(std::string_view text) {
  const size_t at = text.find("ORA-");
  if (at == std::string_view::npos) return 0;
  std::int32_t number = 0;
  size_t i = at + 4;
  for (; i < text.size() && i < at + 9 && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
    number = number * 10 + (text[i] - '0');
  }
  return i == at + 9 ? number : 0;
}

}  // namespace

const OdbcDialect* odbcDialectFor(std::string_view serverName) {
  for (const OdbcDialect* dialect :
       {static_cast<const OdbcDialect*>(&kPostgres), static_cast<const OdbcDialect*>(&kOracle)}) {
    if (equalsIgnoreCase(serverName, dialect->serverName())) return dialect;
  }
  return nullptr;
}

SqlResult odbcServerRefused(std::string_view serverName) {
  std::string message = "feature not enabled: ODBC server " + std::string(serverName);
  // SQLite through ODBC would be one file without the session's to_date and
  // sysdate; the embedded backend serves SQLite files.
  if (equalsIgnoreCase(serverName, "SQLite")) message += "; use sqlite:DIR";
  return {kOraFeatureNotEnabled, message};
}

SqlResult odbcConnectFailure(std::string_view sqlState, std::string_view message) {
  const std::string text = odbcPlainMessage(message);
  const std::int32_t ora = oraNumberIn(message);
  if (ora > 0) return {-ora, text};
  for (const StateCode& entry : kConnectStates) {
    if (sqlState == entry.sqlState) return {entry.oracleCode, text};
  }
  for (const MessageCode& entry : kConnectMessages) {
    if (contains(text, entry.part)) return {entry.oracleCode, text};
  }
  return {kOraNoListener, text};
}

std::int32_t odbcDriverStateCode(std::string_view sqlState) {
  for (const StateCode& entry : kDriverStates) {
    if (sqlState == entry.sqlState) return entry.oracleCode;
  }
  return 0;
}

std::string odbcPlainMessage(std::string_view message) {
  while (startsWith(message, "[")) {
    const size_t close = message.find(']');
    if (close == std::string_view::npos) break;
    message.remove_prefix(close + 1);
  }
  for (const char* severity : {"ERROR:", "FATAL:"}) {
    if (startsWith(message, severity)) message.remove_prefix(std::string_view(severity).size());
  }
  while (!message.empty() && message.front() == ' ') message.remove_prefix(1);
  message = message.substr(0, message.find('\n'));
  while (!message.empty() &&
         (message.back() == ';' || message.back() == ' ' || message.back() == '\r')) {
    message.remove_suffix(1);
  }
  return std::string(message);
}

}  // namespace dralun
