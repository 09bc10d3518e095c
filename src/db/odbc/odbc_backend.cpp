#include "db/odbc/odbc_backend.h"

#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/odbc/odbc_answer_deadline.h"
#include "db/odbc/odbc_arrays.h"
#include "db/odbc/odbc_connect_options.h"
#include "db/odbc/odbc_dialect.h"
#include "db/odbc/odbc_text.h"
#include "db/plain_path.h"

namespace dralun {

namespace {

constexpr std::string_view kServicePrefix = "odbc:";

const SqlResult kOk{0, ""};

bool succeeded(SQLRETURN rc) {
  return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO;
}

struct Diagnostic {
  std::string sqlState;
  std::int32_t nativeError = 0;
  std::string message;
};

// The first error record of a handle (warnings, states 01xxx, come before
// it at times: the driver manager's "Can't open lib" before IM003); characters
// code page 1252 does not have become '?'.
Diagnostic diagnosticOf(SQLSMALLINT handleType, SQLHANDLE handle) {
  Diagnostic first;
  for (SQLSMALLINT record = 1;; ++record) {
    SQLWCHAR state[6] = {};
    SQLINTEGER native = 0;
    SQLWCHAR text[1024] = {};
    SQLSMALLINT length = 0;
    const SQLRETURN rc =
        SQLGetDiagRecW(handleType, handle, record, state, &native, text,
                       static_cast<SQLSMALLINT>(sizeof text / sizeof text[0]), &length);
    if (!succeeded(rc)) break;
    Diagnostic diagnostic;
    for (int i = 0; i < 5 && state[i] != 0; ++i) {
      diagnostic.sqlState += static_cast<char>(state[i]);
    }
    diagnostic.nativeError = native;
    const size_t count =
        length < 0 ? 0 : std::min(static_cast<size_t>(length), sizeof text / sizeof text[0] - 1);
    for (size_t i = 0; i < count; ++i) {
      std::string one;
      diagnostic.message += appendNarrow(&text[i], 1, one) ? one : "?";
    }
    if (diagnostic.sqlState.compare(0, 2, "01") != 0) return diagnostic;
    if (record == 1) first = diagnostic;
  }
  if (first.sqlState.empty()) {
    first.sqlState = "HY000";
    first.message = "no diagnostic from the ODBC driver";
  }
  return first;
}

// The connect waits at most this long, as the PostgreSQL backend's does
// (PostgreSQL's driver gives it to libpq as connect_timeout); a driver that
// has no login timeout waits as long as it does without one.
constexpr SQLULEN kLoginTimeoutSeconds = 30;

// SQLDriverConnect with a login timeout (0: none).
SQLRETURN driverConnect(SQLHDBC connection, WideText& text, SQLULEN loginTimeoutSeconds) {
  SQLSetConnectAttr(connection, SQL_ATTR_LOGIN_TIMEOUT,
                    reinterpret_cast<SQLPOINTER>(loginTimeoutSeconds), 0);
  return SQLDriverConnectW(connection, nullptr, text.data(), static_cast<SQLSMALLINT>(text.size()),
                           nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
}

// PostgreSQL's driver refuses a login timeout beside a connect_timeout of
// the installation's own among its libpq options (pqopt, in the service or
// the data source): that one stands, the connect is made again without.
bool loginTimeoutRefused(const Diagnostic& diagnostic) {
  return diagnostic.message.find("connect_timeout parameter in pqopt") != std::string::npos;
}

// The text of SQLGetInfo for a string item.
std::string infoText(SQLHDBC connection, SQLUSMALLINT item) {
  SQLWCHAR value[256] = {};
  SQLSMALLINT length = 0;
  if (!succeeded(SQLGetInfoW(connection, item, value, sizeof value, &length))) return "";
  std::string text;
  const size_t count = std::min(static_cast<size_t>(length < 0 ? 0 : length) / sizeof(SQLWCHAR),
                                sizeof value / sizeof value[0] - 1);
  for (size_t i = 0; i < count; ++i) {
    std::string one;
    text += appendNarrow(&value[i], 1, one) ? one : "?";
  }
  return text;
}

// Replaces every occurrence of `secret` in `text`.
void hide(std::string& text, std::string_view secret) {
  if (secret.empty()) return;
  for (size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at)) {
    text.replace(at, secret.size(), "***");
    at += 3;
  }
}

// The bound values of one execution; they must stay put until it is over.
struct Parameters {
  std::vector<WideText> texts;
  std::vector<SQLINTEGER> integers;
  std::vector<SQLLEN> lengths;
};

// What tells one schema switch from another: its text and its values.
std::string schemaKeyOf(const OdbcSchemaSwitch& change) {
  std::string key = change.sql;
  for (const std::string& parameter : change.parameters) key += '\0' + parameter;
  return key;
}

class OdbcBackend : public Backend {
 public:
  ~OdbcBackend() override;

  SqlResult connect(const char* login, const char* password, const char* service) override;
  SqlResult setCurrentSchema(std::string_view name) override;
  SqlResult commit() override;
  SqlResult takeRunLock(std::string_view systemSchema, SqlRunLock& outcome) override;
  SqlResult run(StatementHandle& statement, const std::vector<InputValue>& inputs, int maxRows,
                std::vector<SqlRow>& rows) override;
  SqlResult runEach(StatementHandle& statement,
                    const std::vector<std::vector<InputValue>>& inputSets, int& succeeded) override;

 private:
  struct Prepared {
    SQLHSTMT handle = SQL_NULL_HSTMT;
    std::string sql;
    std::vector<int> markerInputs;
    bool onServer = false;
    // Where the server keeps the statement itself (the dialect's
    // serverPrepared), what makes it so; `sql` then runs it. Sent once per
    // session: the server keeps it through rollbacks.
    std::string serverPrepare;
    bool serverPrepared = false;
    // An array's statement kept by the server: its text with ? markers,
    // its name there, and the one statement that stores every set at once
    // (the dialect's setStatement), made at the first array that has two.
    std::string markerSql;
    std::string serverName;
    enum class SetForm { Untried, Made, Refused } setForm = SetForm::Untried;
    Prepared* sets = nullptr;
    // That statement behind the switch to its schema, in one text: a
    // switch that waits goes in the same round trip.
    Prepared* switchedSets = nullptr;
  };

  bool usable() const { return connection_ != SQL_NULL_HDBC && !broken_; }
  // -3135 for a wait that ran out (the connection is closed), else `failure`.
  SqlResult overdueOr(SqlResult failure);
  void release();
  SqlResult failureOf(SQLSMALLINT handleType, SQLHANDLE handle);
  SqlResult execute(const char* sql);
  SqlResult setAutocommit(bool on);
  // `guard`: a savepoint of the backend's before a change inside a
  // transaction, whatever the dialect. `switchAlong`: a waiting switch
  // stays waiting, for the statement to take along in its own text.
  SqlResult beginStatement(bool changesData, bool guard = false, bool switchAlong = false);
  SqlResult endStatement(SqlResult outcome, bool changesData);
  // The waiting switch has reached the server.
  void switchArrived();
  // Undoes the statement at hand, to its savepoint or, where it opened the
  // transaction, with the transaction; `outcome` is its failure.
  SqlResult undoStatement(SqlResult outcome);
  // The statement's date-input form, where the dialect has one
  // (date_inputs.h); nullptr where it has none or on the plain path.
  struct DateForm {
    bool exists = false;
    std::string sql;
    std::vector<int> markerInputs;
    std::vector<DateInput> dates;
  };
  // What the backend keeps for one statement, in its handle: its
  // prepared forms, keyed by the schema switch in force (a server keeps a
  // prepared statement's result types, and another schema's table may have
  // other ones) and by their use, and its date-input form. The handles of
  // the driver go with it, before the backend's connection does.
  struct KeptStatement : BackendStatement {
    OdbcAnswerDeadline* deadline = nullptr;
    std::map<std::string, Prepared> prepared;
    std::optional<DateForm> dateForm;
    KeptStatement() = default;
    KeptStatement(const KeptStatement&) = delete;
    KeptStatement& operator=(const KeptStatement&) = delete;
    ~KeptStatement() override;
  };
  KeptStatement& keptFor(StatementHandle& statement);
  const DateForm* dateFormFor(const ParsedStatement& statement, KeptStatement& kept);
  // `dated`: the date-input form.
  Prepared* preparedFor(const ParsedStatement& statement, KeptStatement& kept, bool forArrays,
                        bool dated);
  SqlResult prepare(Prepared& prepared);
  void forget(Prepared& prepared);
  // What one array of runEach() left behind; set numbers are runEach()'s.
  struct ArrayOutcome {
    enum class Kind {
      Done,          // every set is stored
      KeptBefore,    // the sets before failedAt are stored, `result` is failedAt's failure
      Undone,        // nothing of the array is stored, `result` is failedAt's failure
      UndoneWithin,  // nothing is stored; one of [failedAt, failedEnd) failed
      Unknown,       // nothing is stored; no set was named ([failedAt, failedEnd): all)
    } kind;
    std::size_t failedAt, failedEnd;
    SqlResult result;
  };
  // Sets [first, end) of runEach() as one array.
  ArrayOutcome runArray(Prepared& prepared, const std::vector<std::vector<InputValue>>& inputSets,
                        std::size_t first, std::size_t end);
  // Whether `prepared` has its statement for whole arrays, made now where
  // it was not tried yet.
  bool setFormReady(Prepared& prepared);
  // Sets [first, end) of runEach() with that statement.
  ArrayOutcome runSets(Prepared& prepared, const std::vector<std::vector<InputValue>>& inputSets,
                       std::size_t first, std::size_t end, bool switchAlong);
  SqlResult runPrepared(Prepared& prepared, const std::vector<InputValue>& inputs, int maxRows,
                        int outputCount, std::vector<SqlRow>& rows);
  SqlResult bind(SQLHSTMT handle, const std::vector<int>& markerInputs,
                 const std::vector<InputValue>& inputs, Parameters& parameters);
  SqlResult fetch(SQLHSTMT handle, int maxRows, int outputCount, std::vector<SqlRow>& rows);
  SqlResult switchSchema(const OdbcSchemaSwitch& change);
  void restoreSchema();

  SQLHENV environment_ = SQL_NULL_HENV;
  SQLHDBC connection_ = SQL_NULL_HDBC;
  const OdbcDialect* dialect_ = nullptr;
  bool broken_ = false;
  bool savepointSet_ = false;
  bool guarded_ = false;          // the statement at hand runs under a savepoint
  bool workSinceCommit_ = false;  // a rollback would now lose something
  bool autocommit_ = true;
  bool plainPath_ = false;
  // The driver undoes a failed statement to a savepoint of its own
  // (withDriverOptions): the backend sets none.
  bool driverGuards_ = false;
  OdbcAnswerDeadline deadline_;
  // Whether the driver takes arrays of parameters; found out at the first
  // array it is given.
  bool arraysRefused_ = false;
  OdbcParameterArrays arrays_;
  std::vector<SQLUSMALLINT> setStatuses_;
  // The last schema switch that succeeded, made again after a rollback
  // that took it along.
  OdbcSchemaSwitch schema_;
  bool schemaSwitched_ = false;
  // The schemas switched to before (by schemaKeyOf), the one the server's
  // session is in, and the switch to schema_ that waits for the next
  // statement (schemaSwitchText), if any.
  std::set<std::string> reachedSchemas_;
  std::string serverSchemaKey_;
  std::string waitingSwitch_;
  int serverStatementsNamed_ = 0;
  // The inputs of one statement with its converted dates, and of each set
  // of an array.
  std::vector<std::string> dateTexts_;
  std::vector<InputValue> datedInputs_;
  std::vector<std::vector<std::string>> setDateTexts_;
  std::vector<std::vector<InputValue>> datedSets_;
  Prepared schemaSwitchStatement_;
  // The inputs of a statement for whole arrays.
  std::vector<std::string> setTexts_;
  std::vector<InputValue> setInputs_;
};

OdbcBackend::~OdbcBackend() {
  release();
}

void OdbcBackend::release() {
  {
    // The rollback and the goodbye wait for the server too.
    OdbcAnswerDeadline::Wait wait(deadline_);
    if (schemaSwitchStatement_.handle != SQL_NULL_HSTMT) {
      SQLFreeHandle(SQL_HANDLE_STMT, schemaSwitchStatement_.handle);
      schemaSwitchStatement_ = Prepared{};
    }
    if (connection_ != SQL_NULL_HDBC) {
      // Uncommitted work is lost; a driver refuses to disconnect inside a
      // transaction.
      SQLEndTran(SQL_HANDLE_DBC, connection_, SQL_ROLLBACK);
      SQLDisconnect(connection_);
    }
  }
  deadline_.stop();  // before the sockets' numbers may be used again
  if (connection_ != SQL_NULL_HDBC) {
    SQLFreeHandle(SQL_HANDLE_DBC, connection_);
    connection_ = SQL_NULL_HDBC;
  }
  if (environment_ != SQL_NULL_HENV) {
    SQLFreeHandle(SQL_HANDLE_ENV, environment_);
    environment_ = SQL_NULL_HENV;
  }
}

SqlResult OdbcBackend::connect(const char* login, const char* password, const char* service) {
  std::string attributes = std::string(service).substr(kServicePrefix.size());
  // A bare name that cannot be a data source's would reach none, or the
  // driver's default server.
  if (attributes.empty() ||
      (attributes.find('=') == std::string::npos && !isDataSourceName(attributes))) {
    return {kOraUnknownService, "TNS:could not resolve the connect identifier specified"};
  }
  if (attributes.find('=') == std::string::npos) attributes = "DSN=" + attributes;
  std::chrono::seconds answerLimit{};
  if (!takeAnswerTimeout(attributes, answerLimit)) {
    return {kOraUnknownService, "TNS:could not resolve the connect identifier specified"};
  }
  OdbcDriverOptions driverOptions = withDriverOptions(std::move(attributes));
  attributes = std::move(driverOptions.attributes);
  // Without a password of its own the driver would look for one elsewhere
  // (the data source, the client library's password file) or need none.
  if (password == nullptr || *password == '\0') {
    return {kOraNullPassword, "null password given; logon denied"};
  }
  if (!succeeded(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &environment_)) ||
      !succeeded(SQLSetEnvAttr(environment_, SQL_ATTR_ODBC_VERSION,
                               reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0)) ||
      !succeeded(SQLAllocHandle(SQL_HANDLE_DBC, environment_, &connection_))) {
    release();
    return {kOraInternalError, "cannot allocate ODBC handles"};
  }

  WideText text;
  buildConnectionText(attributes, login != nullptr ? login : "", password, text);
  const std::set<int> socketsBefore = openSockets();
  SQLRETURN rc = driverConnect(connection_, text, kLoginTimeoutSeconds);
  Diagnostic diagnostic;
  if (!succeeded(rc)) {
    diagnostic = diagnosticOf(SQL_HANDLE_DBC, connection_);
    if (loginTimeoutRefused(diagnostic)) {
      rc = driverConnect(connection_, text, 0);
      if (!succeeded(rc)) diagnostic = diagnosticOf(SQL_HANDLE_DBC, connection_);
    }
  }
  wipeConnectionText(text);
  if (!succeeded(rc)) {
    SqlResult failure = odbcConnectFailure(diagnostic.sqlState, diagnostic.message);
    hide(failure.message, password);
    SQLFreeHandle(SQL_HANDLE_DBC, connection_);
    connection_ = SQL_NULL_HDBC;
    release();
    return failure;
  }

  // The sockets the driver opened to reach its server.
  std::vector<int> driverSockets;
  for (const int socket : openSockets()) {
    if (socketsBefore.count(socket) == 0) driverSockets.push_back(socket);
  }
  deadline_.watch(answerLimit, std::move(driverSockets));
  OdbcAnswerDeadline::Wait wait(deadline_);
  const std::string server = infoText(connection_, SQL_DBMS_NAME);
  dialect_ = odbcDialectFor(server);
  if (dialect_ == nullptr) {
    release();
    return odbcServerRefused(server);
  }
  // The session's own set-up is committed at once, so that no rollback of
  // the program's work takes it along.
  for (const std::string& statement : dialect_->sessionSetup()) {
    const SqlResult outcome = execute(statement.c_str());
    if (outcome.code != 0) {
      release();
      return outcome;
    }
  }
  autocommit_ = true;  // until the first change (beginStatement)
  driverGuards_ = driverOptions.driverGuardsStatements && dialect_->needsStatementSavepoints();
  plainPath_ = sqlPlainPathForced();
  return kOk;
}

SqlResult OdbcBackend::failureOf(SQLSMALLINT handleType, SQLHANDLE handle) {
  const Diagnostic diagnostic = diagnosticOf(handleType, handle);
  const SqlResult failure =
      dialect_ != nullptr
          ? dialect_->failure(diagnostic.sqlState, diagnostic.nativeError, diagnostic.message)
          : SqlResult{kOraInternalError, odbcPlainMessage(diagnostic.message)};
  if (failure.code == kOraEndOfChannel || failure.code == kOraNotConnected) broken_ = true;
  return overdueOr(failure);
}

SqlResult OdbcBackend::overdueOr(SqlResult failure) {
  if (!deadline_.expired()) return failure;
  broken_ = true;
  return {kOraConnectionLost, "connection lost contact: no answer for " +
                                  std::to_string(deadline_.limit().count()) + " s"};
}

SqlResult OdbcBackend::execute(const char* sql) {
  SQLHSTMT handle = SQL_NULL_HSTMT;
  if (!succeeded(SQLAllocHandle(SQL_HANDLE_STMT, connection_, &handle))) {
    return failureOf(SQL_HANDLE_DBC, connection_);
  }
  WideText text;
  appendWide(sql, text);
  const SQLRETURN rc = SQLExecDirectW(handle, text.data(), static_cast<SQLINTEGER>(text.size()));
  const SqlResult outcome =
      succeeded(rc) || rc == SQL_NO_DATA ? kOk : failureOf(SQL_HANDLE_STMT, handle);
  SQLFreeHandle(SQL_HANDLE_STMT, handle);
  return outcome;
}

SqlResult OdbcBackend::takeRunLock(std::string_view systemSchema, SqlRunLock& outcome) {
  outcome = SqlRunLock::NotOffered;
  if (!usable()) return {kOraNotConnected, "not connected"};
  OdbcAnswerDeadline::Wait wait(deadline_);
  const std::string sql = dialect_->runLockQuery(systemSchema);
  if (sql.empty()) return kOk;
  SQLHSTMT handle = SQL_NULL_HSTMT;
  if (!succeeded(SQLAllocHandle(SQL_HANDLE_STMT, connection_, &handle))) {
    return failureOf(SQL_HANDLE_DBC, connection_);
  }
  WideText text;
  appendWide(sql.c_str(), text);
  std::vector<SqlRow> rows;
  SqlResult outcomeOfQuery =
      succeeded(SQLExecDirectW(handle, text.data(), static_cast<SQLINTEGER>(text.size())))
          ? fetch(handle, 1, 1, rows)
          : failureOf(SQL_HANDLE_STMT, handle);
  SQLFreeHandle(SQL_HANDLE_STMT, handle);
  if (outcomeOfQuery.code != 0) return outcomeOfQuery;
  const bool taken = rows.size() == 1 && rows[0].size() == 1 && rows[0][0] == "1";
  outcome = taken ? SqlRunLock::Taken : SqlRunLock::HeldByAnother;
  return kOk;
}

SqlResult OdbcBackend::setAutocommit(bool on) {
  if (autocommit_ == on) return kOk;
  if (!succeeded(SQLSetConnectAttr(
          connection_, SQL_ATTR_AUTOCOMMIT,
          reinterpret_cast<SQLPOINTER>(on ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF), 0))) {
    return failureOf(SQL_HANDLE_DBC, connection_);
  }
  autocommit_ = on;
  return kOk;
}

// Until a transaction holds work (a change), a query or a schema switch runs
// on its own, committed at once, so that the session holds no locks between
// commits and a failure has nothing to undo; the first change opens the
// transaction. Inside it, a failed statement would abort a PostgreSQL
// transaction as a whole; under its own savepoint it fails alone, as in
// Oracle. (PostgreSQL's driver has savepoints of its own, by default, and
// rolls back a whole transaction when a failing statement was its first; a
// savepoint of ours opening the transaction would go with it.)
SqlResult OdbcBackend::beginStatement(bool changesData, bool guard, bool switchAlong) {
  guarded_ = false;
  const bool savepoint =
      workSinceCommit_ && (dialect_->needsStatementSavepoints() || guard) && !driverGuards_;
  if (!waitingSwitch_.empty() && !savepoint && !switchAlong) {
    // On its own, outside a transaction unless one holds work already.
    if (!workSinceCommit_) {
      const SqlResult on = setAutocommit(true);
      if (on.code != 0) return on;
    }
    const SqlResult switched = execute(waitingSwitch_.c_str());
    if (switched.code != 0) return switched;
    switchArrived();
  }
  if (!workSinceCommit_) return setAutocommit(!changesData);
  if (!savepoint) return kOk;
  // A waiting switch travels in front of the savepoint, in its round trip.
  const std::string text = waitingSwitch_.empty()
                               ? std::string(dialect_->savepointSql(savepointSet_))
                               : waitingSwitch_ + "; " + dialect_->savepointSql(savepointSet_);
  const SqlResult outcome = execute(text.c_str());
  savepointSet_ = guarded_ = outcome.code == 0;
  if (outcome.code == 0) switchArrived();
  return outcome;
}

void OdbcBackend::switchArrived() {
  if (waitingSwitch_.empty()) return;
  waitingSwitch_.clear();
  serverSchemaKey_ = schemaKeyOf(schema_);
}

SqlResult OdbcBackend::endStatement(SqlResult outcome, bool changesData) {
  if (outcome.code == 0) {
    if (changesData) workSinceCommit_ = true;
    return outcome;
  }
  if (!dialect_->needsStatementSavepoints()) return outcome;
  return undoStatement(outcome);
}

SqlResult OdbcBackend::undoStatement(SqlResult outcome) {
  if (broken_) return outcome;
  // The driver went back to its savepoint; or, where the statement opened
  // the transaction, rolled it back, which leaves nothing to undo either.
  if (driverGuards_ && workSinceCommit_) return outcome;
  if (!guarded_) {
    // The failed change was the transaction's first: nothing else to undo.
    if (!autocommit_) SQLEndTran(SQL_HANDLE_DBC, connection_, SQL_ROLLBACK);
    return outcome;
  }
  if (execute(dialect_->rollbackToSavepointSql()).code == 0) return outcome;
  // The savepoint is gone, and the work before it: the driver rolled the
  // whole transaction back (a data source set to do so).
  SQLEndTran(SQL_HANDLE_DBC, connection_, SQL_ROLLBACK);
  savepointSet_ = workSinceCommit_ = false;
  restoreSchema();
  return {kOraTransactionRolledBack, "transaction rolled back: " + outcome.message};
}

SqlResult OdbcBackend::bind(SQLHSTMT handle, const std::vector<int>& markerInputs,
                            const std::vector<InputValue>& inputs, Parameters& parameters) {
  const size_t count = markerInputs.size();
  parameters.texts.assign(count, WideText{});
  parameters.integers.assign(count, 0);
  parameters.lengths.assign(count, 0);
  for (size_t i = 0; i < count; ++i) {
    const size_t input = static_cast<size_t>(markerInputs[i] - 1);
    if (input >= inputs.size()) return {kOraNotAllVariablesBound, "not all variables bound"};
    const InputValue& value = inputs[input];
    const auto number = static_cast<SQLUSMALLINT>(i + 1);
    SQLRETURN rc;
    if (value.kind == InputValue::Kind::Integer && !dialect_->bindsIntegersAsText()) {
      parameters.integers[i] = value.integer;
      rc = SQLBindParameter(handle, number, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0,
                            &parameters.integers[i], 0, &parameters.lengths[i]);
    } else {
      WideText& text = parameters.texts[i];
      if (value.kind == InputValue::Kind::Text) {
        if (hasUndefinedCharacter(value.text)) {
          return {kOraCharacterSetMismatch, "character set mismatch"};
        }
        appendWide(value.text, text);
      } else if (value.kind == InputValue::Kind::Integer) {
        appendWide(std::to_string(value.integer), text);
      }
      parameters.lengths[i] = value.kind == InputValue::Kind::Null
                                  ? SQL_NULL_DATA
                                  : static_cast<SQLLEN>(text.size() * sizeof(SQLWCHAR));
      text.push_back(0);
      rc = SQLBindParameter(handle, number, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WVARCHAR,
                            std::max<SQLULEN>(text.size() - 1, 1), 0, text.data(),
                            static_cast<SQLLEN>(text.size() * sizeof(SQLWCHAR)),
                            &parameters.lengths[i]);
    }
    if (!succeeded(rc)) return failureOf(SQL_HANDLE_STMT, handle);
  }
  return kOk;
}

// One column of the current row as code page 1252 text; false when it
// holds a character that has none there.
bool fetchColumn(SQLHSTMT handle, SQLUSMALLINT column, std::optional<std::string>& value,
                 SQLRETURN& failed) {
  SQLWCHAR buffer[512];
  constexpr size_t kChars = sizeof buffer / sizeof buffer[0];
  std::string text;
  for (;;) {
    SQLLEN length = 0;
    const SQLRETURN rc = SQLGetData(handle, column, SQL_C_WCHAR, buffer, sizeof buffer, &length);
    if (rc == SQL_NO_DATA) break;
    if (!succeeded(rc)) {
      failed = rc;
      return true;
    }
    if (length == SQL_NULL_DATA) {
      value.reset();
      return true;
    }
    const bool cut = length == SQL_NO_TOTAL || static_cast<size_t>(length) >= sizeof buffer;
    const size_t chars = cut ? kChars - 1 : static_cast<size_t>(length) / sizeof(SQLWCHAR);
    if (!appendNarrow(buffer, chars, text)) return false;
    if (!cut) break;
  }
  value = std::move(text);
  return true;
}

SqlResult OdbcBackend::fetch(SQLHSTMT handle, int maxRows, int outputCount,
                             std::vector<SqlRow>& rows) {
  SQLSMALLINT columns = 0;
  if (!succeeded(SQLNumResultCols(handle, &columns))) return failureOf(SQL_HANDLE_STMT, handle);
  if (columns < outputCount) return {kOraVariableNotInSelectList, "variable not in select list"};
  for (int row = 0; row < maxRows; ++row) {
    const SQLRETURN rc = SQLFetch(handle);
    if (rc == SQL_NO_DATA) break;
    if (!succeeded(rc)) return failureOf(SQL_HANDLE_STMT, handle);
    SqlRow values(static_cast<size_t>(columns));
    for (SQLSMALLINT column = 1; column <= columns; ++column) {
      SQLRETURN failed = SQL_SUCCESS;
      if (!fetchColumn(handle, static_cast<SQLUSMALLINT>(column),
                       values[static_cast<size_t>(column - 1)], failed)) {
        return {kOraCharacterSetMismatch, "character set mismatch"};
      }
      if (failed != SQL_SUCCESS) return failureOf(SQL_HANDLE_STMT, handle);
    }
    rows.push_back(std::move(values));
  }
  return kOk;
}

SqlResult OdbcBackend::prepare(Prepared& prepared) {
  if (!prepared.serverPrepare.empty() && !prepared.serverPrepared) {
    const SqlResult made = execute(prepared.serverPrepare.c_str());
    if (made.code != 0) return made;
    prepared.serverPrepared = true;
  }
  if (prepared.handle == SQL_NULL_HSTMT &&
      !succeeded(SQLAllocHandle(SQL_HANDLE_STMT, connection_, &prepared.handle))) {
    return failureOf(SQL_HANDLE_DBC, connection_);
  }
  if (!prepared.onServer) {
    WideText text;
    appendWide(prepared.sql, text);
    if (!succeeded(
            SQLPrepareW(prepared.handle, text.data(), static_cast<SQLINTEGER>(text.size())))) {
      return failureOf(SQL_HANDLE_STMT, prepared.handle);
    }
    prepared.onServer = true;
  }
  return kOk;
}

// A statement that failed is prepared anew next time: PostgreSQL's driver
// keeps (and leaks) the state of a failed preparation with its handle.
void OdbcBackend::forget(Prepared& prepared) {
  SQLFreeHandle(SQL_HANDLE_STMT, prepared.handle);
  prepared.handle = SQL_NULL_HSTMT;
  prepared.onServer = false;
}

SqlResult OdbcBackend::runPrepared(Prepared& prepared, const std::vector<InputValue>& inputs,
                                   int maxRows, int outputCount, std::vector<SqlRow>& rows) {
  const SqlResult ready = prepare(prepared);
  if (ready.code != 0) return ready;
  SQLHSTMT handle = prepared.handle;
  Parameters parameters;
  SqlResult outcome = bind(handle, prepared.markerInputs, inputs, parameters);
  if (outcome.code == 0) {
    const SQLRETURN rc = SQLExecute(handle);
    if (!succeeded(rc) && rc != SQL_NO_DATA) {
      outcome = failureOf(SQL_HANDLE_STMT, handle);
    } else if (maxRows > 0 || outputCount > 0) {
      outcome = fetch(handle, maxRows, outputCount, rows);
    }
  }
  SQLFreeStmt(handle, SQL_CLOSE);
  SQLFreeStmt(handle, SQL_RESET_PARAMS);  // the bound buffers go now
  if (outcome.code != 0) forget(prepared);
  return outcome;
}

OdbcBackend::KeptStatement::~KeptStatement() {
  bool held = false;
  for (const auto& entry : prepared) held = held || entry.second.handle != SQL_NULL_HSTMT;
  if (!held) return;
  // A driver may say goodbye to the server's statement: that waits too.
  OdbcAnswerDeadline::Wait wait(*deadline);
  for (const auto& entry : prepared) {
    if (entry.second.handle != SQL_NULL_HSTMT) SQLFreeHandle(SQL_HANDLE_STMT, entry.second.handle);
  }
}

OdbcBackend::KeptStatement& OdbcBackend::keptFor(StatementHandle& statement) {
  KeptStatement& kept = statement.backendState<KeptStatement>();
  kept.deadline = &deadline_;
  return kept;
}

const OdbcBackend::DateForm* OdbcBackend::dateFormFor(const ParsedStatement& statement,
                                                      KeptStatement& kept) {
  if (plainPath_) return nullptr;
  if (!kept.dateForm) {
    DateForm form;
    form.exists = dialect_->dateInputSql(statement, form.sql, form.markerInputs, form.dates);
    kept.dateForm = std::move(form);
  }
  return kept.dateForm->exists ? &*kept.dateForm : nullptr;
}

namespace {

// `inputs` with the dates of `form` appended, converted; false when one
// does not convert, and the statement must run as written. The forms take
// nothing from the clock: the date part of a time of day is the server's.
bool convertedForDateForm(const std::vector<InputValue>& inputs,
                          const std::vector<DateInput>& dates, std::vector<std::string>& texts,
                          std::vector<InputValue>& converted) {
  const std::tm noClock{};
  return convertDateInputs(inputs, dates, noClock, texts, converted);
}

}  // namespace

// Arrays get a handle of their own: its array attributes stay set.
OdbcBackend::Prepared* OdbcBackend::preparedFor(const ParsedStatement& statement,
                                                KeptStatement& kept, bool forArrays, bool dated) {
  std::string key = schemaSwitched_ ? schemaKeyOf(schema_) : std::string();
  if (forArrays) key += "\1arrays";
  if (dated) key += "\2dates";
  Prepared& prepared = kept.prepared[key];
  if (prepared.sql.empty()) {
    if (dated) {
      const DateForm& form = *kept.dateForm;
      prepared.sql = form.sql;
      prepared.markerInputs = form.markerInputs;
    } else {
      prepared.sql = dialect_->statementSql(statement, prepared.markerInputs);
    }
    // The arrays' statements are the many: the server takes them apart once,
    // where the driver sends each set's statement as text (it was told so
    // with its savepoints, withDriverOptions). A driver that prepares on
    // the server itself could not prepare an EXECUTE of unknown types.
    if (forArrays && driverGuards_ && !plainPath_) {
      const std::string name = "dralun_odbc_" + std::to_string(++serverStatementsNamed_);
      std::string execute;
      if (dialect_->serverPrepared(prepared.sql, name, prepared.serverPrepare, execute)) {
        prepared.markerSql = std::move(prepared.sql);
        prepared.serverName = name;
        prepared.sql = execute;
        prepared.sets = &kept.prepared[key + "\3sets"];
        prepared.switchedSets = &kept.prepared[key + "\4switched"];
      }
    }
  }
  return &prepared;
}

SqlResult OdbcBackend::run(StatementHandle& handle, const std::vector<InputValue>& inputs,
                           int maxRows, std::vector<SqlRow>& rows) {
  rows.clear();
  if (!usable()) return {kOraNotConnected, "not connected"};
  OdbcAnswerDeadline::Wait wait(deadline_);
  const ParsedStatement& statement = handle.parsed();
  KeptStatement& kept = keptFor(handle);
  const DateForm* dateForm = dateFormFor(statement, kept);
  const bool dated = dateForm != nullptr &&
                     convertedForDateForm(inputs, dateForm->dates, dateTexts_, datedInputs_);
  Prepared& prepared = *preparedFor(statement, kept, false, dated);
  const bool changesData = !statement.isPlainSelect;
  const SqlResult begun = beginStatement(changesData);
  if (begun.code != 0) return begun;
  const int outputCount = statement.isQuery ? statement.outputCount : 0;
  SqlResult outcome = runPrepared(prepared, dated ? datedInputs_ : inputs,
                                  statement.isQuery ? maxRows : 0, outputCount, rows);
  if (outcome.code != 0) rows.clear();
  return endStatement(outcome, changesData);
}

// The sets go as one array of parameters under one savepoint. When set k
// fails, the server is brought back to the savepoint (unless it kept the
// sets before k by itself: Oracle) and the sets before k are sent again the
// same way, so that the session holds what running each on its own would
// have left when k's turn came, and the failure is k's. Where the driver
// names only a batch of sets as failed, the batch is halved until one set
// is left, which runs on its own; where it names none, the sets run one by
// one after the ones before them went as an array. A driver that takes no
// arrays gets every set one by one.
SqlResult OdbcBackend::runEach(StatementHandle& handle,
                               const std::vector<std::vector<InputValue>>& inputSets,
                               int& succeeded) {
  succeeded = 0;
  if (!usable()) return {kOraNotConnected, "not connected"};
  OdbcAnswerDeadline::Wait wait(deadline_);
  const ParsedStatement& statement = handle.parsed();
  if (plainPath_ || arraysRefused_ || statement.isQuery || inputSets.empty()) {
    return Backend::runEach(handle, inputSets, succeeded);
  }
  KeptStatement& kept = keptFor(handle);
  // The date-input form where every set converts; a set run on its own
  // (below) converts by itself.
  const DateForm* dateForm = dateFormFor(statement, kept);
  bool dated = dateForm != nullptr;
  if (dated) {
    setDateTexts_.resize(inputSets.size());
    datedSets_.resize(inputSets.size());
    for (std::size_t set = 0; dated && set < inputSets.size(); ++set) {
      dated = convertedForDateForm(inputSets[set], dateForm->dates, setDateTexts_[set],
                                   datedSets_[set]);
    }
  }
  const std::vector<std::vector<InputValue>>& sets = dated ? datedSets_ : inputSets;
  Prepared& prepared = *preparedFor(statement, kept, true, dated);
  // A set on its own goes as an array of one where the array's statement is
  // kept by the server: the server then takes it apart once, not at every
  // such set (a run's likely failures go on their own).
  const bool singlesAsArrays = !prepared.serverPrepare.empty();
  if (inputSets.size() < 2 && !singlesAsArrays) {
    return Backend::runEach(handle, inputSets, succeeded);
  }
  const auto runSingle = [&](std::size_t set, std::vector<SqlRow>& rows) {
    if (singlesAsArrays) {
      const ArrayOutcome one = runArray(prepared, sets, set, set + 1);
      if (one.kind == ArrayOutcome::Kind::Done) return kOk;
      // Unsent: the driver took no array.
      if (one.kind != ArrayOutcome::Kind::Unknown || one.result.code != 0) return one.result;
    }
    return run(handle, inputSets[set], 0, rows);
  };
  std::size_t done = 0, limit = inputSets.size();
  SqlResult failure = kOk;                      // of the set at `limit`, when that is not the last
  std::size_t singlesFrom = 0, singlesEnd = 0;  // to be run one by one
  // One of these fails when sent after the sets before it.
  std::size_t suspectsFrom = 0, suspectsEnd = 0;
  std::vector<SqlRow> rows;
  for (;;) {
    if (suspectsEnd - suspectsFrom == 1 && done == suspectsFrom) {
      singlesFrom = suspectsFrom;
      singlesEnd = suspectsEnd;
      suspectsFrom = suspectsEnd = 0;
    }
    if (singlesFrom < singlesEnd && done == singlesFrom) {
      for (; done < singlesEnd; ++done) {
        const SqlResult single = runSingle(done, rows);
        if (single.code != 0) {
          succeeded = static_cast<int>(done);
          return single;
        }
      }
      singlesFrom = singlesEnd = 0;
    }
    std::size_t stop = singlesFrom < singlesEnd ? singlesFrom : limit;
    if (suspectsFrom < suspectsEnd) {
      stop = std::min(stop, suspectsFrom + (suspectsEnd - suspectsFrom) / 2);
    }
    // The driver's savepoint covers one batch of its own.
    if (driverGuards_) stop = std::min(stop, done + kOdbcDriverGuardedSets);
    if (done == stop && stop == limit) {
      succeeded = static_cast<int>(done);
      return failure;
    }
    if (done == stop) continue;  // the singles are next
    const ArrayOutcome outcome = runArray(prepared, sets, done, stop);
    // After a connection lost and the like there is nothing to send again.
    const bool sessionLost = broken_ || isSessionFailure(outcome.result.code);
    if (outcome.kind != ArrayOutcome::Kind::Done && sessionLost) {
      succeeded = static_cast<int>(outcome.failedAt);
      return outcome.result;
    }
    switch (outcome.kind) {
      case ArrayOutcome::Kind::Done:
        done = stop;
        if (suspectsFrom < suspectsEnd) suspectsFrom = std::max(suspectsFrom, done);
        break;
      case ArrayOutcome::Kind::KeptBefore:
        succeeded = static_cast<int>(outcome.failedAt);
        return outcome.result;
      case ArrayOutcome::Kind::Undone:
        if (outcome.failedAt == done) {
          succeeded = static_cast<int>(outcome.failedAt);
          return outcome.result;
        }
        failure = outcome.result;
        limit = outcome.failedAt;
        singlesFrom = singlesEnd = suspectsFrom = suspectsEnd = 0;
        break;
      case ArrayOutcome::Kind::UndoneWithin:
        suspectsFrom = outcome.failedAt;
        suspectsEnd = outcome.failedEnd;
        break;
      case ArrayOutcome::Kind::Unknown:
        singlesFrom = outcome.failedAt;
        singlesEnd = outcome.failedEnd;
        break;
    }
  }
}

OdbcBackend::ArrayOutcome OdbcBackend::runArray(
    Prepared& prepared, const std::vector<std::vector<InputValue>>& inputSets, std::size_t first,
    std::size_t end) {
  SqlResult refused = kOk;
  const std::size_t bindable = first + OdbcParameterArrays::bindableSets(
                                           inputSets, first, end, prepared.markerInputs, refused);
  // A set that cannot be bound fails before it is sent, as on its own.
  if (bindable < end) {
    if (bindable > first) {
      const ArrayOutcome before = runArray(prepared, inputSets, first, bindable);
      if (before.kind != ArrayOutcome::Kind::Done) return before;
    }
    return {ArrayOutcome::Kind::KeptBefore, bindable, bindable, refused};
  }
  const std::size_t count = end - first;
  deadline_.begin();  // each array has the whole deadline
  // Where the driver guards statements the switch would go alone; it goes
  // in the text of the statement for whole arrays, under the driver's
  // savepoint, and counts as made only when that statement went through.
  const bool switchAlong = driverGuards_ && count >= 2 && !waitingSwitch_.empty() &&
                           prepared.setForm == Prepared::SetForm::Made;
  const SqlResult begun = beginStatement(true, true, switchAlong);
  if (begun.code != 0) return {ArrayOutcome::Kind::KeptBefore, first, first, begun};
  const SqlResult ready = prepare(prepared);
  if (ready.code != 0) {
    // As the first set on its own would fail.
    if (prepared.handle != SQL_NULL_HSTMT) forget(prepared);
    return {ArrayOutcome::Kind::KeptBefore, first, first, undoStatement(ready)};
  }
  if (count >= 2 && setFormReady(prepared)) {
    return runSets(prepared, inputSets, first, end, switchAlong);
  }
  arrays_.fill(inputSets, first, end, prepared.markerInputs, dialect_->bindsIntegersAsText());
  SQLHSTMT handle = prepared.handle;
  setStatuses_.assign(count, SQL_PARAM_UNUSED);
  SQLULEN processed = 0, size = 0;
  const bool arraysTaken =
      succeeded(SQLSetStmtAttr(handle, SQL_ATTR_PARAMSET_SIZE,
                               reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(count)), 0)) &&
      succeeded(SQLGetStmtAttr(handle, SQL_ATTR_PARAMSET_SIZE, &size, 0, nullptr)) &&
      size == count &&
      succeeded(SQLSetStmtAttr(handle, SQL_ATTR_PARAM_STATUS_PTR, setStatuses_.data(), 0)) &&
      succeeded(SQLSetStmtAttr(handle, SQL_ATTR_PARAMS_PROCESSED_PTR, &processed, 0)) &&
      arrays_.bind(handle);
  if (!arraysTaken) {
    // Nothing was sent: from now on the sets go one by one.
    arraysRefused_ = true;
    forget(prepared);
    return {ArrayOutcome::Kind::Unknown, first, end, undoStatement(kOk)};
  }
  const SQLRETURN rc = SQLExecute(handle);
  const OdbcArrayShape shape = odbcArrayShape(rc, setStatuses_.data(), count, processed);
  const SqlResult failure =
      shape.kind == OdbcArrayShape::Kind::AllDone ? kOk : failureOf(SQL_HANDLE_STMT, handle);
  SQLFreeStmt(handle, SQL_CLOSE);
  SQLFreeStmt(handle, SQL_RESET_PARAMS);
  if (shape.kind == OdbcArrayShape::Kind::AllDone) {
    workSinceCommit_ = true;
    return {ArrayOutcome::Kind::Done, end, end, kOk};
  }
  forget(prepared);
  const std::size_t failedAt = first + shape.failedAt;
  if (shape.kind == OdbcArrayShape::Kind::FailedAt && shape.nothingRunAfter &&
      dialect_->keepsSetsBeforeFailedOne()) {
    if (failedAt > first) workSinceCommit_ = true;
    return {ArrayOutcome::Kind::KeptBefore, failedAt, failedAt, failure};
  }
  // Back to where the array began: to its savepoint, or without the
  // transaction it opened. Without the savepoint the work before it is
  // gone too (-2091), which ends the run.
  const SqlResult undone = undoStatement(failure);
  if (undone.code != failure.code) return {ArrayOutcome::Kind::KeptBefore, first, first, undone};
  switch (shape.kind) {
    case OdbcArrayShape::Kind::FailedAt:
      return {ArrayOutcome::Kind::Undone, failedAt, failedAt + 1, failure};
    case OdbcArrayShape::Kind::FailedWithin:
      return {ArrayOutcome::Kind::UndoneWithin, failedAt, first + shape.failedEnd, failure};
    default:
      return {ArrayOutcome::Kind::Unknown, first, end, failure};
  }
}

// The types come from the server's own prepared statement, so the
// statement for whole arrays reads each value as the single one does. Made
// within the array's transaction; what fails here only leaves the arrays as
// they were (the driver's savepoint takes a failed statement back).
bool OdbcBackend::setFormReady(Prepared& prepared) {
  if (prepared.sets == nullptr || prepared.setForm == Prepared::SetForm::Refused) return false;
  if (prepared.setForm == Prepared::SetForm::Made) return true;
  prepared.setForm = Prepared::SetForm::Refused;
  Prepared types;
  types.sql = dialect_->markerTypesQuery(prepared.serverName);
  if (types.sql.empty()) return false;
  std::vector<SqlRow> rows;
  const SqlResult answered =
      runPrepared(types, {}, static_cast<int>(prepared.markerInputs.size()) + 1, 1, rows);
  if (types.handle != SQL_NULL_HSTMT) forget(types);
  if (answered.code != 0 || rows.size() != prepared.markerInputs.size()) return false;
  std::vector<std::string> markerTypes;
  for (const SqlRow& row : rows) markerTypes.push_back(row.empty() ? "" : row[0].value_or(""));
  Prepared& sets = *prepared.sets;
  const std::string name = "dralun_odbc_" + std::to_string(++serverStatementsNamed_);
  if (!dialect_->setStatement(prepared.markerSql, markerTypes, name, sets.serverPrepare,
                              sets.sql)) {
    return false;
  }
  sets.markerInputs.clear();
  for (std::size_t marker = 1; marker <= prepared.markerInputs.size(); ++marker) {
    sets.markerInputs.push_back(static_cast<int>(marker));
  }
  if (prepare(sets).code != 0) {
    if (sets.handle != SQL_NULL_HSTMT) forget(sets);
    return false;
  }
  prepared.setForm = Prepared::SetForm::Made;
  return true;
}

OdbcBackend::ArrayOutcome OdbcBackend::runSets(
    Prepared& prepared, const std::vector<std::vector<InputValue>>& inputSets, std::size_t first,
    std::size_t end, bool switchAlong) {
  Prepared* statement = prepared.sets;
  if (switchAlong) {
    Prepared& switched = *prepared.switchedSets;
    const std::string text = waitingSwitch_ + "; " + prepared.sets->sql;
    if (switched.sql != text) {
      if (switched.handle != SQL_NULL_HSTMT) forget(switched);
      switched.sql = text;
      switched.markerInputs = prepared.sets->markerInputs;
    }
    statement = &switched;
  }
  const std::size_t markers = prepared.markerInputs.size();
  setTexts_.resize(markers);
  setInputs_.assign(markers, InputValue{});
  for (std::size_t marker = 0; marker < markers; ++marker) {
    const auto input = static_cast<std::size_t>(prepared.markerInputs[marker] - 1);
    setTexts_[marker] = dialect_->setValues(inputSets, first, end, input);
    setInputs_[marker].kind = InputValue::Kind::Text;
    setInputs_[marker].text = setTexts_[marker];
  }
  std::vector<SqlRow> rows;
  const SqlResult outcome = runPrepared(*statement, setInputs_, 0, 0, rows);
  if (outcome.code == 0) {
    workSinceCommit_ = true;
    if (switchAlong) switchArrived();
    return {ArrayOutcome::Kind::Done, end, end, kOk};
  }
  const SqlResult undone = undoStatement(outcome);
  if (undone.code != outcome.code) return {ArrayOutcome::Kind::KeptBefore, first, first, undone};
  return {ArrayOutcome::Kind::UndoneWithin, first, end, outcome};
}

SqlResult OdbcBackend::switchSchema(const OdbcSchemaSwitch& change) {
  Prepared& prepared = schemaSwitchStatement_;
  if (prepared.sql != change.sql) {  // Oracle's statement holds the name itself
    prepared.sql = change.sql;
    prepared.onServer = false;
    prepared.markerInputs.clear();
    for (size_t i = 0; i < change.parameters.size(); ++i) {
      prepared.markerInputs.push_back(static_cast<int>(i) + 1);
    }
  }
  std::vector<InputValue> inputs(change.parameters.size());
  for (size_t i = 0; i < inputs.size(); ++i) {
    inputs[i].kind = InputValue::Kind::Text;
    inputs[i].text = change.parameters[i];
  }
  std::vector<SqlRow> rows;
  const int maxRows = change.answersWithRow ? 1 : 0;
  SqlResult outcome = runPrepared(prepared, inputs, maxRows, maxRows, rows);
  if (outcome.code == 0 && change.answersWithRow && rows.empty()) {
    outcome = {kOraUserNotFound, "user or schema does not exist"};
  }
  return outcome;
}

SqlResult OdbcBackend::setCurrentSchema(std::string_view name) {
  if (!usable()) return {kOraNotConnected, "not connected"};
  OdbcAnswerDeadline::Wait wait(deadline_);
  OdbcSchemaSwitch change = dialect_->schemaSwitch(name);
  // A schema reached before is known to exist: its switch waits for the
  // next statement and travels with it, and is not sent at all when the
  // session goes back to the schema in force before anything ran.
  const std::string key = schemaKeyOf(change);
  const std::string waiting = plainPath_ ? std::string() : dialect_->schemaSwitchText(change);
  if (!waiting.empty() && reachedSchemas_.count(key) != 0) {
    waitingSwitch_ = key == serverSchemaKey_ ? std::string() : waiting;
    schema_ = std::move(change);
    schemaSwitched_ = true;
    return kOk;
  }
  // Inside a transaction that holds work the switch is part of it (on
  // PostgreSQL a rollback takes it along: restoreSchema); outside one it is
  // done at once.
  const SqlResult begun = beginStatement(false);
  if (begun.code != 0) return begun;
  const SqlResult outcome = endStatement(switchSchema(change), false);
  if (outcome.code == 0) {
    reachedSchemas_.insert(key);
    serverSchemaKey_ = key;
    waitingSwitch_.clear();
    schema_ = std::move(change);
    schemaSwitched_ = true;
  }
  return outcome;
}

// A transaction that ended in a rollback took a schema switch made in it
// along (PostgreSQL's search path is transactional); it is made again, and
// committed on its own.
void OdbcBackend::restoreSchema() {
  if (!schemaSwitched_ || !dialect_->needsStatementSavepoints() || broken_) return;
  SQLEndTran(SQL_HANDLE_DBC, connection_, SQL_ROLLBACK);
  if (switchSchema(schema_).code == 0) {
    SQLEndTran(SQL_HANDLE_DBC, connection_, SQL_COMMIT);
    serverSchemaKey_ = schemaKeyOf(schema_);
    waitingSwitch_.clear();
  }
}

SqlResult OdbcBackend::commit() {
  if (!usable()) return {kOraNotConnected, "not connected"};
  savepointSet_ = workSinceCommit_ = false;  // a commit ends them all
  OdbcAnswerDeadline::Wait wait(deadline_);
  if (succeeded(SQLEndTran(SQL_HANDLE_DBC, connection_, SQL_COMMIT))) return kOk;
  const SqlResult failure = failureOf(SQL_HANDLE_DBC, connection_);
  if (deadline_.expired()) {
    return {kOraEndOfChannel, "connection lost during COMMIT: outcome unknown"};
  }
  restoreSchema();
  return failure;
}

}  // namespace

std::unique_ptr<Backend> makeOdbcBackend() {
  return std::make_unique<OdbcBackend>();
}

}  // namespace dralun
