#include "db/postgresql/postgres_backend.h"

#include <libpq-fe.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "db/date_inputs.h"
#include "db/plain_path.h"
#include "db/postgresql/postgres_deferred_switch.h"
#include "db/postgresql/postgres_dialect.h"
#include "db/postgresql/postgres_errors.h"
#include "db/postgresql/postgres_pipeline.h"

namespace dralun {

namespace {

const char kStatementSavepoint[] = "dralun_statement";
const char kSavepoint[] = "SAVEPOINT dralun_statement";
const char kReleaseSavepoint[] = "RELEASE SAVEPOINT dralun_statement";

// The sets of runEach() that one savepoint covers: a failed one costs the
// sets of its stretch before it, run again; each stretch costs a savepoint.
constexpr size_t kSetsPerSavepoint = 16;
// Runs of one form up to this many rows go as one INSERT of all of them;
// longer ones as 16 or 8 rows and the rest. The server keeps every form
// prepared per statement and schema, some tens of kilobytes each, and an
// installation may have hundreds of schemas: eight forms, not fifteen.
constexpr size_t kExactRowsUpTo = 8;

std::string setsSavepoint(size_t stretch) {
  return "dralun_sets_" + std::to_string(stretch);
}

// The search path is set only after the schema is found: SET search_path
// itself takes any name. $1 is the name, $2 the same name quoted.
const char kSchemaSwitchName[] = "dralun_schema_switch";
const char kSchemaSwitch[] =
    "SELECT pg_catalog.set_config('search_path', $2, false) FROM pg_catalog.pg_namespace "
    "WHERE nspname = $1";

// libpq's waits for a server that does not answer: the connect, and on a
// TCP connection, a peer that has gone silent (keepalive probes after 30 s
// idle, every 10 s, 3 unanswered end it; data unacknowledged for 60 s ends
// it too). The service URI's own parameters win over these.
const char* const kWaitLimits[][2] = {
    {"connect_timeout", "30"},     {"keepalives", "1"},       {"keepalives_idle", "30"},
    {"keepalives_interval", "10"}, {"keepalives_count", "3"}, {"tcp_user_timeout", "60000"},
};

// Longer than the lock wait the session sets (a minute), so that a lock not
// granted ends as such.
constexpr int kDefaultAnswerTimeoutSeconds = 300;
const char kAnswerTimeout[] = "answer_timeout";

// Takes answer_timeout=SECONDS out of the URI's parameters (libpq knows no
// such parameter). False when its value is no whole number of seconds.
bool takeAnswerTimeout(std::string& service, PgAnswerLimit& limit) {
  limit = std::chrono::seconds(kDefaultAnswerTimeoutSeconds);
  const size_t query = service.find('?');
  if (query == std::string::npos) return true;
  std::string kept;
  bool readable = true;
  size_t start = query + 1;
  while (start <= service.size()) {
    size_t end = service.find('&', start);
    if (end == std::string::npos) end = service.size();
    const std::string parameter = service.substr(start, end - start);
    const std::string prefix = std::string(kAnswerTimeout) + "=";
    if (parameter.compare(0, prefix.size(), prefix) == 0) {
      const std::string value = parameter.substr(prefix.size());
      readable = !value.empty() && value.size() <= 6 &&
                 value.find_first_not_of("0123456789") == std::string::npos;
      if (readable) limit = std::chrono::seconds(std::stoi(value));
    } else {
      kept += (kept.empty() ? "" : "&") + parameter;
    }
    start = end + 1;
  }
  service.resize(query);
  if (!kept.empty()) service += "?" + kept;
  return readable;
}

SqlResult answerOverdue(PgAnswerLimit limit) {
  return SqlResult{kOraConnectionLost, "connection lost contact: no answer for " +
                                           std::to_string(limit.count() / 1000) + " s"};
}

struct PgConnectionDeleter {
  void operator()(PGconn* connection) const { PQfinish(connection); }
};
using PgConnection = std::unique_ptr<PGconn, PgConnectionDeleter>;

// The program writes nothing to standard error; the server's notices
// ("there is no transaction in progress" and the like) are of no use to it.
void ignoreNotice(void*, const char*) {}

const SqlResult kOk{0, ""};

constexpr Oid kTextType = 25;

// The inputs as text parameters (nullptr for NULL), kept in `texts`, whose
// strings keep their room from one statement to the next.
void parameterTexts(const std::vector<InputValue>& inputs, std::vector<std::string>& texts,
                    std::vector<const char*>& parameters) {
  texts.resize(inputs.size());
  parameters.assign(inputs.size(), nullptr);
  for (size_t i = 0; i < inputs.size(); ++i) {
    if (inputs[i].kind == InputValue::Kind::Null) continue;
    if (inputs[i].kind == InputValue::Kind::Integer) {
      texts[i] = std::to_string(inputs[i].integer);
    } else {
      texts[i].assign(inputs[i].text);
    }
    parameters[i] = texts[i].c_str();
  }
}

// At most maxRows of a query's rows, each with all its columns.
SqlResult rowsOf(const PGresult* result, const ParsedStatement& statement, int maxRows,
                 std::vector<SqlRow>& rows) {
  if (!statement.isQuery || PQresultStatus(result) != PGRES_TUPLES_OK) return kOk;
  const int found = PQntuples(result);
  const int columns = PQnfields(result);
  if (columns < statement.outputCount) {
    return SqlResult{kOraVariableNotInSelectList, "variable not in select list"};
  }
  for (int row = 0; row < found && row < maxRows; ++row) {
    SqlRow values(static_cast<size_t>(columns));
    for (int column = 0; column < columns; ++column) {
      if (PQgetisnull(result, row, column)) continue;
      values[static_cast<size_t>(column)].emplace(
          PQgetvalue(result, row, column), static_cast<size_t>(PQgetlength(result, row, column)));
    }
    rows.push_back(std::move(values));
  }
  return kOk;
}

class PostgresBackend : public Backend {
 public:
  SqlResult connect(const char* login, const char* password, const char* service) override;
  SqlResult setCurrentSchema(std::string_view name) override;
  SqlResult commit() override;
  SqlResult takeRunLock(std::string_view systemSchema, SqlRunLock& outcome) override;
  void interruptFromSignal() override;
  SqlResult run(StatementHandle& statement, const std::vector<InputValue>& inputs, int maxRows,
                std::vector<SqlRow>& rows) override;
  SqlResult runEach(StatementHandle& statement,
                    const std::vector<std::vector<InputValue>>& inputSets, int& succeeded) override;
  SqlResult runEachInSchemas(StatementHandle& statement,
                             const std::vector<std::vector<InputValue>>& inputSets,
                             const std::vector<std::string>& switches, int& succeeded,
                             bool& switchFailed) override;
  bool runsQueriesTogether() const override { return !plainPath_; }
  bool runQueriesTogether(StatementHandle& statement,
                          const std::vector<std::vector<InputValue>>& inputSets, int maxRows,
                          std::vector<SqlResult>& results,
                          std::vector<std::vector<SqlRow>>& rows) override;

 private:
  struct PreparedStatement {
    std::string name;
    std::string sql;
    std::vector<Oid> types;  // empty: the server infers every parameter's type
    bool onServer = false;
    // This INSERT as one of several rows, by number of rows; an empty
    // `sql`: no such form.
    std::map<size_t, std::unique_ptr<PreparedStatement>> multiRowForms;
  };
  // A statement's date-input form for one search path, if it has one.
  struct DateForm {
    bool exists = false;
    PreparedStatement prepared;
    std::vector<DateInput> dates;
  };
  // What the backend keeps for one statement, in its handle. PostgreSQL
  // plans a prepared statement again whenever the search path has changed
  // since its last run, and the run switches schema nearly every record:
  // one prepared statement per search path keeps its plan.
  struct KeptStatement : BackendStatement {
    std::map<std::string, PreparedStatement> prepared;
    std::map<std::string, DateForm> dateForms;
  };

  SqlResult openSession();
  // Runs a command outside pipeline mode; null result when the answer did
  // not come in time (`overdue`) or libpq could not send it.
  PgResult setupCommand(const char* sql, bool& overdue);
  PgPipeline newPipeline() { return PgPipeline(connection_.get(), answerLimit_); }
  bool usable() const;
  SqlResult failureOf(const PgPipeline& pipeline, int index);
  // A pipeline that did not come back whole: the connection can take no
  // more, and one whose answer is overdue is closed here.
  SqlResult pipelineBroken(const PgPipeline& pipeline);
  void noteBroken(const PgPipeline& pipeline);
  SqlResult connectionLost();
  // Prepared per search path: another schema's table may have other types.
  PreparedStatement& preparedFor(const ParsedStatement& statement, KeptStatement& kept,
                                 const std::string& searchPath);
  DateForm& dateFormFor(const ParsedStatement& statement, KeptStatement& kept,
                        const std::string& searchPath);
  // The form of the statement to run with `inputs` in `searchPath`, and its
  // parameters as text (kept in `texts`): the date-input form where every
  // date of the inputs converts, else the statement as written.
  PreparedStatement& formFor(StatementHandle& handle, const std::string& searchPath,
                             const std::vector<InputValue>& inputs, std::vector<std::string>& texts,
                             std::vector<const char*>& parameters);
  std::string nextStatementName();
  // runEach() and runEachInSchemas(): set s in the search path
  // `searchPaths[s]`, or all in the session's where that is null.
  SqlResult runSets(StatementHandle& handle, const std::vector<std::vector<InputValue>>& inputSets,
                    const std::vector<std::string>* searchPaths, int& succeeded);
  void takePathOfFailedSet(const std::vector<std::string>* searchPaths, size_t set);
  // The sets [first, end) of runSets(), a savepoint to every stretch of
  // kSetsPerSavepoint sets; a set whose search path differs from the one
  // before it has the new one set in front of it, and at a stretch's start
  // in front of its savepoint, so that undoing the stretch leaves the
  // search path of its first set. `multiRow`: sets of a
  // stretch with the same form go as INSERTs of several rows where the
  // statement is one. `failedAt`: the set whose statement failed, or -1;
  // `keptBefore`: the sets before it that the undo keeps, those of the
  // stretches before its own; `rowUnknown`: the statement that failed was
  // one of several rows, the first of which is `failedAt`.
  SqlResult runTogether(const std::vector<PreparedStatement*>& forms,
                        const std::vector<std::vector<const char*>>& parameters,
                        const std::vector<std::string>* searchPaths, size_t first, size_t end,
                        bool multiRow, int& failedAt, size_t& keptBefore, bool& rowUnknown);
  // `single`, an INSERT of one row with `parametersPerRow` parameters, as
  // one of `rows` rows; nullptr where the statement is no such INSERT.
  PreparedStatement* multiRowForm(PreparedStatement& single, size_t rows, size_t parametersPerRow);
  // The rollback of a failed statement to its savepoint waits for the next
  // round trip, in front of whatever goes next; returns its index or -1.
  int queueUndo(PgPipeline& pipeline);
  SqlResult undoOutcome(const PgPipeline& pipeline, int undo);
  // A waiting switch that did not get through waits for the next round trip.
  SqlResult waitingSwitchOutcome(const PgPipeline& pipeline, int index);
  // The commands a statement's round trip starts with: the undo, the
  // waiting switch and BEGIN (each index -1 when not sent).
  SqlResult openingOutcome(const PgPipeline& pipeline, int undo, int waitingSwitch, int begin);
  void restoreSearchPath();
  void endAbortedTransaction();
  // A session-level failure of a query asked together, for the same query
  // asked alone next.
  void keepAnswer(const PreparedStatement& form, const std::vector<const char*>& parameters,
                  const SqlResult& failure);
  bool takeKeptAnswer(const PreparedStatement& form, const std::vector<const char*>& parameters,
                      SqlResult& answer);

  PgConnection connection_;
  PgAnswerLimit answerLimit_{0};
  // Made at the connect, for the signal handler, which may allocate nothing.
  std::unique_ptr<PGcancel, void (*)(PGcancel*)> cancel_{nullptr, PQfreeCancel};
  bool broken_ = false;  // results may be left unread: nothing more can be sent
  // How the connection was lost, for the statement that reports it.
  SqlResult loss_{kOraEndOfChannel, "end-of-file on communication channel"};
  // The connection broke under queries asked ahead: the next statement
  // reports the loss as it would have noticed it itself.
  bool lossUnreported_ = false;
  bool inTransaction_ = false;
  bool statementToUndo_ = false;
  // The savepoint the undo rolls back to, and the one it then releases
  // (with any made after it); no savepoint: the whole transaction, which
  // the statement to undo began.
  std::string undoTarget_ = kStatementSavepoint;
  std::string undoRelease_ = kStatementSavepoint;
  int undoCommands_ = 0;  // sent by the last queueUndo()
  void expectUndo(std::string target, std::string release) {
    statementToUndo_ = true;
    undoTarget_ = std::move(target);
    undoRelease_ = std::move(release);
  }
  void expectRollback() { expectUndo("", ""); }
  std::string searchPath_;  // as the last schema switch set it; empty: the server's default
  PgDeferredSwitch deferredSwitch_;
  bool plainPath_ = false;
  int statementsNamed_ = 0;
  std::vector<std::string> dateTexts_;
  std::vector<InputValue> convertedInputs_;
  // The parameters of runEach() and runQueriesTogether(), a set each; kept,
  // so that their texts keep their room from one call to the next.
  std::vector<std::vector<std::string>> setTexts_;
  std::vector<std::vector<const char*>> setParameters_;
  struct KeptAnswer {
    const PreparedStatement* form = nullptr;  // none kept
    std::vector<std::optional<std::string>> parameters;
    SqlResult answer;
  };
  KeptAnswer kept_;
};

std::vector<std::optional<std::string>> parameterValues(
    const std::vector<const char*>& parameters) {
  std::vector<std::optional<std::string>> values;
  for (const char* parameter : parameters) {
    values.push_back(parameter != nullptr ? std::optional<std::string>(parameter) : std::nullopt);
  }
  return values;
}

void PostgresBackend::keepAnswer(const PreparedStatement& form,
                                 const std::vector<const char*>& parameters,
                                 const SqlResult& failure) {
  kept_ = KeptAnswer{&form, parameterValues(parameters), failure};
}

bool PostgresBackend::takeKeptAnswer(const PreparedStatement& form,
                                     const std::vector<const char*>& parameters,
                                     SqlResult& answer) {
  if (kept_.form != &form || kept_.parameters != parameterValues(parameters)) return false;
  answer = kept_.answer;
  kept_ = KeptAnswer{};
  return true;
}

int queuePrepare(PgPipeline& pipeline, const char* name, const std::string& sql,
                 const std::vector<Oid>& types, std::size_t parameterCount) {
  const bool typed = types.size() == parameterCount;
  return pipeline.prepare(name, sql.c_str(), static_cast<int>(parameterCount),
                          typed ? types.data() : nullptr);
}

SqlResult PostgresBackend::connect(const char* login, const char* password, const char* service) {
  // Without a password of its own libpq would look for one elsewhere (the
  // service URI, PGPASSWORD, ~/.pgpass) or need none: the settings decide.
  if (password == nullptr || *password == '\0') {
    return SqlResult{kOraNullPassword, "null password given; logon denied"};
  }
  const PgConnectParameters parameters = postgresConnectParameters(login, password, service);
  if (!parameters.serviceReadable) return serviceUnreadable();
  answerLimit_ = parameters.answerLimit;
  // libpq's connect_timeout bounds the connect as a whole.
  connection_.reset(PQconnectdbParams(parameters.keywords.data(), parameters.values.data(), 1));
  if (!connection_ || PQstatus(connection_.get()) != CONNECTION_OK) {
    const SqlResult failure = resultOfFailedConnect(connection_.get());
    connection_.reset();
    return failure;
  }
  PQsetNoticeProcessor(connection_.get(), ignoreNotice, nullptr);
  if (PQsetnonblocking(connection_.get(), 1) != 0) {
    const SqlResult failure = resultOfFailure(connection_.get(), nullptr);
    connection_.reset();
    return failure;
  }
  cancel_.reset(PQgetCancel(connection_.get()));
  plainPath_ = sqlPlainPathForced();
  deferredSwitch_.enable(!plainPath_);
  const SqlResult opened = openSession();
  if (opened.code != 0) connection_.reset();
  return opened;
}

SqlResult PostgresBackend::openSession() {
  PGconn* connection = connection_.get();
  // Set in the session, not passed as libpq's "options": an "options"
  // parameter in the URI would replace the program's whole.
  // The types left to the server, as for the statements of the program.
  const std::string prepareSwitches = std::string("PREPARE ") + kSchemaSwitchName + " AS " +
                                      kSchemaSwitch + "; PREPARE " + kPgSetSearchPathName + " AS " +
                                      kPgSetSearchPath;
  const std::pair<const char*, ExecStatusType> commands[] = {
      {postgresSessionSetup(), PGRES_COMMAND_OK},
      {postgresDefaultLockTimeout(), PGRES_TUPLES_OK},
      {prepareSwitches.c_str(), PGRES_COMMAND_OK},
  };
  for (const auto& [sql, expected] : commands) {
    bool overdue = false;
    const PgResult result = setupCommand(sql, overdue);
    // The server answered the connect and then fell silent: a connect that
    // did not complete in time.
    if (overdue) return SqlResult{kOraConnectTimeout, "TNS:Connect timeout occurred"};
    if (PQresultStatus(result.get()) != expected) return resultOfFailure(connection, result.get());
  }
  if (PQenterPipelineMode(connection) != 1) return resultOfFailure(connection, nullptr);
  return kOk;
}

PgResult PostgresBackend::setupCommand(const char* sql, bool& overdue) {
  PGconn* connection = connection_.get();
  if (PQsendQuery(connection, sql) != 1) return nullptr;
  PgResult last;
  for (;;) {
    if (!pgAwaitResult(connection, answerLimit_)) {
      overdue = true;
      return nullptr;
    }
    PGresult* next = PQgetResult(connection);
    if (next == nullptr) return last;
    // The first failure tells; the server runs nothing after it.
    if (last && PQresultStatus(last.get()) == PGRES_FATAL_ERROR) {
      PQclear(next);
    } else {
      last.reset(next);
    }
  }
}

bool PostgresBackend::usable() const {
  return connection_ && !broken_ && PQstatus(connection_.get()) == CONNECTION_OK;
}

SqlResult PostgresBackend::connectionLost() {
  lossUnreported_ = false;
  return loss_;
}

void PostgresBackend::noteBroken(const PgPipeline& pipeline) {
  broken_ = true;
  if (!pipeline.timedOut()) return;
  loss_ = answerOverdue(answerLimit_);
  // Closed now, not at the end of the process, and reset: the server's
  // system drops what it holds unread (a COMMIT among it), and the server
  // ends the session, and with it the transaction, as soon as it runs again.
  const linger reset{1, 0};
  setsockopt(PQsocket(connection_.get()), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
  connection_.reset();
}

SqlResult PostgresBackend::pipelineBroken(const PgPipeline& pipeline) {
  noteBroken(pipeline);
  return loss_;
}

SqlResult PostgresBackend::failureOf(const PgPipeline& pipeline, int index) {
  return resultOfFailure(connection_.get(), pipeline.result(index));
}

int PostgresBackend::queueUndo(PgPipeline& pipeline) {
  if (!statementToUndo_) return -1;
  statementToUndo_ = false;
  if (undoTarget_.empty()) {
    // What follows runs after the transaction, as if it had never begun.
    inTransaction_ = false;
    undoCommands_ = 1;
    return pipeline.command("ROLLBACK");
  }
  const int undo = pipeline.command(("ROLLBACK TO SAVEPOINT " + undoTarget_).c_str());
  pipeline.command(("RELEASE SAVEPOINT " + undoRelease_).c_str());
  undoCommands_ = 2;
  return undo;
}

SqlResult PostgresBackend::undoOutcome(const PgPipeline& pipeline, int undo) {
  if (undo < 0) return kOk;
  for (int i = undo; i < undo + undoCommands_; ++i) {
    if (!pipeline.succeeded(i)) return resultOfFailure(connection_.get(), pipeline.result(i));
  }
  return kOk;
}

SqlResult PostgresBackend::waitingSwitchOutcome(const PgPipeline& pipeline, int index) {
  if (index < 0 || pipeline.succeeded(index)) return kOk;
  deferredSwitch_.defer(searchPath_);
  return failureOf(pipeline, index);
}

SqlResult PostgresBackend::openingOutcome(const PgPipeline& pipeline, int undo, int waitingSwitch,
                                          int begin) {
  const SqlResult undone = undoOutcome(pipeline, undo);
  const SqlResult switched = waitingSwitchOutcome(pipeline, waitingSwitch);
  if (undone.code != 0) return undone;
  if (switched.code != 0) return switched;
  if (begin >= 0) {
    if (!pipeline.succeeded(begin)) return failureOf(pipeline, begin);
    inTransaction_ = true;
  }
  return kOk;
}

std::string PostgresBackend::nextStatementName() {
  return "dralun_" + std::to_string(++statementsNamed_);
}

PostgresBackend::PreparedStatement& PostgresBackend::preparedFor(const ParsedStatement& statement,
                                                                 KeptStatement& kept,
                                                                 const std::string& searchPath) {
  auto found = kept.prepared.find(searchPath);
  if (found != kept.prepared.end()) return found->second;
  PreparedStatement prepared;
  prepared.name = nextStatementName();
  prepared.sql = postgresStatementSql(statement);
  return kept.prepared.emplace(searchPath, std::move(prepared)).first->second;
}

PostgresBackend::DateForm& PostgresBackend::dateFormFor(const ParsedStatement& statement,
                                                        KeptStatement& kept,
                                                        const std::string& searchPath) {
  auto found = kept.dateForms.find(searchPath);
  if (found != kept.dateForms.end()) return found->second;
  DateForm form;
  std::vector<int> unreferenced;
  form.exists = postgresDateInputSql(statement, form.prepared.sql, form.dates, unreferenced);
  if (form.exists) {
    form.prepared.name = nextStatementName();
    // Inputs that only the replaced to_dates read are still sent: as text.
    form.prepared.types.assign(static_cast<std::size_t>(statement.inputCount) + form.dates.size(),
                               0);
    for (const int input : unreferenced) {
      form.prepared.types[static_cast<std::size_t>(input)] = kTextType;
    }
  }
  return kept.dateForms.emplace(searchPath, std::move(form)).first->second;
}

PostgresBackend::PreparedStatement* PostgresBackend::multiRowForm(PreparedStatement& single,
                                                                  size_t rows,
                                                                  size_t parametersPerRow) {
  auto found = single.multiRowForms.find(rows);
  if (found == single.multiRowForms.end()) {
    auto made = std::make_unique<PreparedStatement>();
    PreparedStatement& form = *made;
    form.sql = postgresMultiRowInsertSql(single.sql, static_cast<int>(parametersPerRow),
                                         static_cast<int>(rows));
    if (!form.sql.empty()) {
      form.name = nextStatementName();
      if (single.types.size() == parametersPerRow) {
        for (size_t row = 0; row < rows; ++row) {
          form.types.insert(form.types.end(), single.types.begin(), single.types.end());
        }
      }
    }
    found = single.multiRowForms.emplace(rows, std::move(made)).first;
  }
  return found->second->sql.empty() ? nullptr : found->second.get();
}

PostgresBackend::PreparedStatement& PostgresBackend::formFor(StatementHandle& handle,
                                                             const std::string& searchPath,
                                                             const std::vector<InputValue>& inputs,
                                                             std::vector<std::string>& texts,
                                                             std::vector<const char*>& parameters) {
  const ParsedStatement& statement = handle.parsed();
  KeptStatement& kept = handle.backendState<KeptStatement>();
  if (!plainPath_) {
    DateForm& form = dateFormFor(statement, kept, searchPath);
    // The forms bound here take nothing from the clock: the date part of a
    // time of day is the server's.
    const std::tm noClock{};
    if (form.exists &&
        convertDateInputs(inputs, form.dates, noClock, dateTexts_, convertedInputs_)) {
      parameterTexts(convertedInputs_, texts, parameters);
      return form.prepared;
    }
  }
  parameterTexts(inputs, texts, parameters);
  return preparedFor(statement, kept, searchPath);
}

SqlResult PostgresBackend::setCurrentSchema(std::string_view name) {
  if (!usable() && !lossUnreported_) return SqlResult{kOraNotConnected, "not connected"};
  if (!connection_) return connectionLost();  // closed when an answer was overdue
  const std::string schema = postgresSchemaName(name);
  char* quoted = PQescapeIdentifier(connection_.get(), schema.c_str(), schema.size());
  if (quoted == nullptr) return resultOfFailure(connection_.get(), nullptr);
  const std::string searchPath = quoted;
  PQfreemem(quoted);
  if (deferredSwitch_.mayDefer(schema)) {
    deferredSwitch_.defer(searchPath);
    searchPath_ = searchPath;
    return kOk;
  }
  if (lossUnreported_) return connectionLost();

  // Inside a transaction the switch is a statement like any other and may
  // fail alone; outside one it commits at once.
  PgPipeline pipeline = newPipeline();
  const int undo = queueUndo(pipeline);
  const int waitingSwitch = deferredSwitch_.queue(pipeline);
  const int savepoint = inTransaction_ ? pipeline.command(kSavepoint) : -1;
  const int lookup =
      pipeline.executePrepared(kSchemaSwitchName, {schema.c_str(), searchPath.c_str()});
  if (inTransaction_) pipeline.command(kReleaseSavepoint);
  if (!pipeline.run()) return pipelineBroken(pipeline);

  const SqlResult undone = undoOutcome(pipeline, undo);
  const SqlResult switched = waitingSwitchOutcome(pipeline, waitingSwitch);
  if (undone.code != 0) return undone;
  if (switched.code != 0) return switched;
  if (savepoint >= 0 && !pipeline.succeeded(savepoint)) return failureOf(pipeline, savepoint);
  if (!pipeline.succeeded(lookup)) {
    if (savepoint >= 0) expectUndo(kStatementSavepoint, kStatementSavepoint);
    return failureOf(pipeline, lookup);
  }
  if (PQntuples(pipeline.result(lookup)) == 0) {
    return SqlResult{kOraUserNotFound, "schema \"" + schema + "\" does not exist"};
  }
  searchPath_ = searchPath;
  deferredSwitch_.noteReached(schema);
  return kOk;
}

// A session-level advisory lock of the database, keyed by the system
// schema's name: the server drops it with the session.
SqlResult PostgresBackend::takeRunLock(std::string_view systemSchema, SqlRunLock& outcome) {
  outcome = SqlRunLock::HeldByAnother;
  if (!usable()) return SqlResult{kOraNotConnected, "not connected"};
  const std::string key = postgresSchemaName(systemSchema);
  PgPipeline pipeline = newPipeline();
  const int lock = pipeline.query(
      "SELECT pg_catalog.pg_try_advisory_lock(pg_catalog.hashtext($1), "
      "pg_catalog.hashtext('dralun'))",
      {key.c_str()});
  if (!pipeline.run()) return pipelineBroken(pipeline);
  if (!pipeline.succeeded(lock)) return failureOf(pipeline, lock);
  const PGresult* result = pipeline.result(lock);
  if (PQntuples(result) == 1 && std::strcmp(PQgetvalue(result, 0, 0), "t") == 0) {
    outcome = SqlRunLock::Taken;
  }
  return kOk;
}

// PQcancel is made for signal handlers when its buffer is the handler's own.
void PostgresBackend::interruptFromSignal() {
  PGcancel* cancel = cancel_.get();
  if (cancel == nullptr) return;
  char error[256];
  PQcancel(cancel, error, sizeof error);
}

SqlResult PostgresBackend::commit() {
  if (!usable()) return SqlResult{kOraNotConnected, "not connected"};
  if (!inTransaction_) return kOk;  // nothing was done since the last commit
  PgPipeline pipeline = newPipeline();
  const int undo = queueUndo(pipeline);
  const int waitingSwitch = deferredSwitch_.queue(pipeline);
  // Undone as a whole, the transaction holds nothing to commit.
  const int commitIndex = inTransaction_ ? pipeline.command("COMMIT") : -1;
  const bool answered = pipeline.run();
  inTransaction_ = false;
  if (!answered || PQstatus(connection_.get()) == CONNECTION_BAD) {
    noteBroken(pipeline);
    return SqlResult{kOraEndOfChannel, "connection lost during COMMIT: outcome unknown"};
  }
  SqlResult outcome = undoOutcome(pipeline, undo);
  const SqlResult switched = waitingSwitchOutcome(pipeline, waitingSwitch);
  if (outcome.code == 0) outcome = switched;
  // A failed undo skips the COMMIT behind it and leaves the transaction
  // aborted on the server; it is ended here so that the next one can begin.
  if (outcome.code != 0) endAbortedTransaction();
  if (commitIndex < 0) return outcome;
  if (outcome.code == 0 && !pipeline.succeeded(commitIndex)) {
    outcome = failureOf(pipeline, commitIndex);
  }
  // COMMIT of a transaction that failed answers "ROLLBACK".
  if (outcome.code == 0 &&
      std::strcmp(PQcmdStatus(const_cast<PGresult*>(pipeline.result(commitIndex))), "ROLLBACK") ==
          0) {
    outcome = SqlResult{kOraTransactionRolledBack, "transaction rolled back"};
  }
  // A rolled-back transaction takes a schema switch made in it along.
  if (outcome.code != 0) restoreSearchPath();
  return outcome;
}

void PostgresBackend::endAbortedTransaction() {
  PgPipeline pipeline = newPipeline();
  pipeline.command("ROLLBACK");
  if (!pipeline.run()) noteBroken(pipeline);
}

void PostgresBackend::restoreSearchPath() {
  deferredSwitch_.forget();
  if (searchPath_.empty()) return;
  PgPipeline pipeline = newPipeline();
  pipeline.executePrepared(kPgSetSearchPathName, {searchPath_.c_str()});
  if (!pipeline.run()) noteBroken(pipeline);
}

SqlResult PostgresBackend::run(StatementHandle& handle, const std::vector<InputValue>& inputs,
                               int maxRows, std::vector<SqlRow>& rows) {
  const ParsedStatement& statement = handle.parsed();
  rows.clear();
  if (lossUnreported_) return connectionLost();
  if (!usable()) return SqlResult{kOraNotConnected, "not connected"};
  std::vector<std::string> texts;
  std::vector<const char*> parameters;
  PreparedStatement& prepared = formFor(handle, searchPath_, inputs, texts, parameters);
  SqlResult kept;
  if (kept_.form != nullptr && takeKeptAnswer(prepared, parameters, kept)) return kept;

  // A failed statement aborts a PostgreSQL transaction as a whole; under
  // its own savepoint it fails alone, as in Oracle. The first statement of
  // a transaction needs none: the transaction holds only what it did. A
  // query outside a transaction opens none, so the session holds no locks
  // between commits.
  PgPipeline pipeline = newPipeline();
  const int undo = queueUndo(pipeline);
  const bool transactional = inTransaction_ || !statement.isPlainSelect;
  // Before BEGIN: a switch made outside a transaction stays, as it would have.
  const int waitingSwitch = deferredSwitch_.queue(pipeline);
  const int begin = transactional && !inTransaction_ ? pipeline.command("BEGIN") : -1;
  const int savepoint = transactional && begin < 0 ? pipeline.command(kSavepoint) : -1;
  const int prepare = prepared.onServer
                          ? -1
                          : queuePrepare(pipeline, prepared.name.c_str(), prepared.sql,
                                         prepared.types, parameters.size());
  const int execute = pipeline.executePrepared(prepared.name.c_str(), parameters);
  const int release = savepoint >= 0 ? pipeline.command(kReleaseSavepoint) : -1;
  if (!pipeline.run()) return pipelineBroken(pipeline);

  const SqlResult opened = openingOutcome(pipeline, undo, waitingSwitch, begin);
  if (opened.code != 0) return opened;
  // until the statement is through
  if (begin >= 0) expectRollback();
  if (savepoint >= 0) {
    if (!pipeline.succeeded(savepoint)) return failureOf(pipeline, savepoint);
    // until the statement and the release are through
    expectUndo(kStatementSavepoint, kStatementSavepoint);
  }
  if (prepare >= 0) {
    if (!pipeline.succeeded(prepare)) return failureOf(pipeline, prepare);
    prepared.onServer = true;
  }
  if (!pipeline.succeeded(execute)) return failureOf(pipeline, execute);
  if (release >= 0 && !pipeline.succeeded(release)) return failureOf(pipeline, release);
  statementToUndo_ = false;

  return rowsOf(pipeline.result(execute), statement, maxRows, rows);
}

// The queries of each set as run() sends them outside a transaction, in
// one implicit transaction: a query that fails makes the server skip the
// ones behind it, which are then sent again in the next round trip, so that
// each gets its own answer. The waiting switch and the prepare go first,
// each in a transaction of its own, as a query that fails would undo them.
bool PostgresBackend::runQueriesTogether(StatementHandle& handle,
                                         const std::vector<std::vector<InputValue>>& inputSets,
                                         int maxRows, std::vector<SqlResult>& results,
                                         std::vector<std::vector<SqlRow>>& rows) {
  const ParsedStatement& statement = handle.parsed();
  if (plainPath_ || inTransaction_ || statementToUndo_ || !statement.isPlainSelect ||
      inputSets.empty() || !usable()) {
    return false;
  }
  std::vector<std::vector<std::string>>& texts = setTexts_;
  std::vector<std::vector<const char*>>& parameters = setParameters_;
  if (texts.size() < inputSets.size()) texts.resize(inputSets.size());
  if (parameters.size() < inputSets.size()) parameters.resize(inputSets.size());
  std::vector<PreparedStatement*> forms(inputSets.size());
  for (size_t set = 0; set < inputSets.size(); ++set) {
    forms[set] = &formFor(handle, searchPath_, inputSets[set], texts[set], parameters[set]);
  }
  results.assign(inputSets.size(), kOk);
  rows.assign(inputSets.size(), {});

  size_t next = 0;
  bool opening = true;
  while (next < inputSets.size()) {
    PgPipeline pipeline = newPipeline();
    const int waitingSwitch = opening ? deferredSwitch_.queue(pipeline) : -1;
    // The forms not yet on the server, each with its prepare.
    std::vector<std::pair<PreparedStatement*, int>> prepares;
    for (size_t set = 0; opening && set < inputSets.size(); ++set) {
      PreparedStatement* form = forms[set];
      const bool queued = std::any_of(prepares.begin(), prepares.end(),
                                      [form](const auto& p) { return p.first == form; });
      if (form->onServer || queued) continue;
      prepares.emplace_back(form, queuePrepare(pipeline, form->name.c_str(), form->sql, form->types,
                                               parameters[set].size()));
    }
    if (!prepares.empty()) pipeline.sync();
    std::vector<int> executes;
    for (size_t set = next; set < inputSets.size(); ++set) {
      executes.push_back(pipeline.executePrepared(forms[set]->name.c_str(), parameters[set]));
    }
    if (!pipeline.run()) {
      results.assign(inputSets.size(), pipelineBroken(pipeline));
      lossUnreported_ = true;
      return true;
    }
    if (opening) {
      opening = false;
      SqlResult opened = openingOutcome(pipeline, -1, waitingSwitch, -1);
      for (const auto& prepare : prepares) {
        if (opened.code != 0) break;
        if (pipeline.succeeded(prepare.second)) {
          prepare.first->onServer = true;
        } else {
          opened = failureOf(pipeline, prepare.second);
        }
      }
      if (opened.code != 0) {
        results.assign(inputSets.size(), opened);
        if (isSessionFailure(opened.code)) keepAnswer(*forms[0], parameters[0], opened);
        return true;
      }
    }
    const size_t first = next;
    next = inputSets.size();
    for (size_t i = 0; i < executes.size(); ++i) {
      const int execute = executes[i];
      if (!pipeline.succeeded(execute)) {
        const SqlResult failure = failureOf(pipeline, execute);
        results[first + i] = failure;
        next = first + i + 1;
        // The sets behind it would only meet the same (a lock not granted:
        // each after a wait of its own); the set, asked again alone, gets
        // this answer at once.
        if (isSessionFailure(failure.code)) {
          std::fill(results.begin() + static_cast<std::ptrdiff_t>(next), results.end(), failure);
          keepAnswer(*forms[first + i], parameters[first + i], failure);
          return true;
        }
        break;
      }
      results[first + i] = rowsOf(pipeline.result(execute), statement, maxRows, rows[first + i]);
    }
  }
  return true;
}

// The sets run in one round trip, a savepoint to every stretch of
// kSetsPerSavepoint sets. When one fails, the server skips the rest: its
// stretch is rolled back and the sets of the stretch before it are run
// again the same way, so that the session holds what running each under a
// savepoint of its own would have left when the failed one's turn came,
// and the failure is that one's. Its own undo waits for the next round
// trip, as after run().
SqlResult PostgresBackend::runEach(StatementHandle& handle,
                                   const std::vector<std::vector<InputValue>>& inputSets,
                                   int& succeeded) {
  const ParsedStatement& statement = handle.parsed();
  succeeded = 0;
  if (plainPath_ || statement.isPlainSelect) return Backend::runEach(handle, inputSets, succeeded);
  return runSets(handle, inputSets, nullptr, succeeded);
}

// The switches go in the same round trip as the sets, each in front of the
// savepoint of the first set behind it, as far as every schema is one the
// session has reached before (a switch that may wait, setCurrentSchema);
// from the first other one on, each schema's sets go as runEach() sends
// them, after its switch.
SqlResult PostgresBackend::runEachInSchemas(StatementHandle& handle,
                                            const std::vector<std::vector<InputValue>>& inputSets,
                                            const std::vector<std::string>& switches,
                                            int& succeeded, bool& switchFailed) {
  const ParsedStatement& statement = handle.parsed();
  succeeded = 0;
  switchFailed = false;
  if (plainPath_ || statement.isPlainSelect || lossUnreported_ || !usable() ||
      switches.size() != inputSets.size()) {
    return Backend::runEachInSchemas(handle, inputSets, switches, succeeded, switchFailed);
  }
  std::vector<std::string> searchPaths;
  std::string path = searchPath_;
  for (size_t set = 0; set < inputSets.size(); ++set) {
    if (!switches[set].empty()) {
      const std::string schema = postgresSchemaName(switches[set]);
      if (!deferredSwitch_.mayDefer(schema)) break;
      char* quoted = PQescapeIdentifier(connection_.get(), schema.c_str(), schema.size());
      if (quoted == nullptr) break;
      path = quoted;
      PQfreemem(quoted);
    }
    searchPaths.push_back(path);
  }
  const size_t together = searchPaths.size();
  if (together == 0) {
    return Backend::runEachInSchemas(handle, inputSets, switches, succeeded, switchFailed);
  }
  // The first set's switch waits in front of the round trip, as
  // setCurrentSchema() leaves it.
  if (searchPaths[0] != searchPath_) {
    deferredSwitch_.defer(searchPaths[0]);
    searchPath_ = searchPaths[0];
  }
  const auto from = [&](size_t first, size_t end) {
    return std::vector<std::vector<InputValue>>(
        inputSets.begin() + static_cast<std::ptrdiff_t>(first),
        inputSets.begin() + static_cast<std::ptrdiff_t>(end));
  };
  const SqlResult outcome = together == inputSets.size()
                                ? runSets(handle, inputSets, &searchPaths, succeeded)
                                : runSets(handle, from(0, together), &searchPaths, succeeded);
  if (outcome.code != 0 || static_cast<size_t>(succeeded) < together ||
      together == inputSets.size()) {
    return outcome;
  }
  int more = 0;
  const SqlResult rest = Backend::runEachInSchemas(
      handle, from(together, inputSets.size()),
      std::vector<std::string>(switches.begin() + static_cast<std::ptrdiff_t>(together),
                               switches.end()),
      more, switchFailed);
  succeeded += more;
  return rest;
}

// A failed set's switch was made, as setCurrentSchema() would have made it,
// though the undo took it along where it stood behind the stretch's
// savepoint: it is made again with the next round trip, after the undo.
void PostgresBackend::takePathOfFailedSet(const std::vector<std::string>* searchPaths, size_t set) {
  if (searchPaths == nullptr || (*searchPaths)[set] == searchPath_) return;
  searchPath_ = (*searchPaths)[set];
  deferredSwitch_.defer(searchPath_);
}

SqlResult PostgresBackend::runSets(StatementHandle& handle,
                                   const std::vector<std::vector<InputValue>>& inputSets,
                                   const std::vector<std::string>* searchPaths, int& succeeded) {
  succeeded = 0;
  if (lossUnreported_) return connectionLost();
  if (!usable()) return SqlResult{kOraNotConnected, "not connected"};
  std::vector<std::vector<std::string>>& texts = setTexts_;
  std::vector<std::vector<const char*>>& parameters = setParameters_;
  if (texts.size() < inputSets.size()) texts.resize(inputSets.size());
  if (parameters.size() < inputSets.size()) parameters.resize(inputSets.size());
  // Each set's statement as prepared for its schema.
  std::vector<PreparedStatement*> forms(inputSets.size());
  for (size_t set = 0; set < inputSets.size(); ++set) {
    const std::string& path = searchPaths != nullptr ? (*searchPaths)[set] : searchPath_;
    forms[set] = &formFor(handle, path, inputSets[set], texts[set], parameters[set]);
  }

  // Sets [0, kept) are done; [kept, end) go next.
  size_t kept = 0, end = inputSets.size();
  SqlResult failure = kOk;  // of the set at `end`, when that is not the last
  bool multiRow = true;
  for (;;) {
    int failedAt = -1;
    size_t keptBefore = 0;
    bool rowUnknown = false;
    const SqlResult outcome = runTogether(forms, parameters, searchPaths, kept, end, multiRow,
                                          failedAt, keptBefore, rowUnknown);
    if (outcome.code == 0) {
      succeeded = static_cast<int>(end);
      if (failure.code != 0) takePathOfFailedSet(searchPaths, end);
      return failure;
    }
    if (failedAt < 0) {
      succeeded = static_cast<int>(keptBefore);
      return outcome;
    }
    // An INSERT of several rows says not which row failed: its stretch and
    // those after it go again a row at a time, which tells.
    if (rowUnknown && !isSessionFailure(outcome.code)) {
      kept = keptBefore;
      multiRow = false;
      continue;
    }
    // After a connection lost and the like there is nothing to run again.
    if (static_cast<size_t>(failedAt) == keptBefore || isSessionFailure(outcome.code)) {
      succeeded = failedAt;
      takePathOfFailedSet(searchPaths, static_cast<size_t>(failedAt));
      return outcome;
    }
    failure = outcome;
    kept = keptBefore;
    end = static_cast<size_t>(failedAt);
  }
}

SqlResult PostgresBackend::runTogether(const std::vector<PreparedStatement*>& forms,
                                       const std::vector<std::vector<const char*>>& parameters,
                                       const std::vector<std::string>* searchPaths, size_t first,
                                       size_t end, bool multiRow, int& failedAt, size_t& keptBefore,
                                       bool& rowUnknown) {
  failedAt = -1;
  keptBefore = first;
  rowUnknown = false;
  PgPipeline pipeline = newPipeline();
  const int undo = queueUndo(pipeline);
  const int waitingSwitch = deferredSwitch_.queue(pipeline);
  const int begin = !inTransaction_ ? pipeline.command("BEGIN") : -1;
  // A transaction begun here holds only these sets: the first stretch's
  // undo is its rollback.
  const size_t firstSaved = begin >= 0 ? 1 : 0;
  std::vector<int> savepoints, switches, prepares(end, -1), executes(end, -1);
  // The switches of sets inside a stretch whose search path differs from
  // the set's before them.
  std::vector<int> innerSwitches(end, -1);
  // The form a set's prepare is of, and the rows its execute holds.
  std::vector<PreparedStatement*> prepared(end, nullptr);
  std::vector<size_t> rowsIn(end, 1);
  std::vector<size_t> stretchStarts;
  std::vector<const PreparedStatement*> preparing;
  std::vector<const char*> rowParameters;
  const auto queue = [&](size_t set, PreparedStatement& form,
                         const std::vector<const char*>& values) {
    if (!form.onServer && std::find(preparing.begin(), preparing.end(), &form) == preparing.end()) {
      prepares[set] =
          queuePrepare(pipeline, form.name.c_str(), form.sql, form.types, values.size());
      prepared[set] = &form;
      preparing.push_back(&form);
    }
    executes[set] = pipeline.executePrepared(form.name.c_str(), values);
  };
  const auto pathOf = [&](size_t set) -> const std::string& { return (*searchPaths)[set]; };
  std::string path = searchPath_;  // in force when the set at hand runs
  for (size_t start = first; start < end;) {
    const size_t stretchEnd = std::min(end, start + kSetsPerSavepoint);
    const bool newPath = searchPaths != nullptr && pathOf(start) != path;
    const size_t stretch = savepoints.size();
    stretchStarts.push_back(start);
    switches.push_back(
        newPath ? pipeline.executePrepared(kPgSetSearchPathName, {pathOf(start).c_str()}) : -1);
    if (newPath) path = pathOf(start);
    savepoints.push_back(stretch < firstSaved
                             ? -1
                             : pipeline.command(("SAVEPOINT " + setsSavepoint(stretch)).c_str()));
    // A run of one form goes as few INSERTs of several rows (see
    // kExactRowsUpTo), each form prepared once.
    for (size_t set = start; set < stretchEnd;) {
      if (searchPaths != nullptr && pathOf(set) != path) {
        innerSwitches[set] = pipeline.executePrepared(kPgSetSearchPathName, {pathOf(set).c_str()});
        path = pathOf(set);
      }
      // A form is prepared for one search path: a run of one form needs no
      // switch inside it.
      size_t chunk = 1;
      while (set + chunk < stretchEnd && forms[set + chunk] == forms[set]) ++chunk;
      if (chunk > kExactRowsUpTo && chunk < kSetsPerSavepoint) chunk = kExactRowsUpTo;
      PreparedStatement* together = multiRow && chunk > 1
                                        ? multiRowForm(*forms[set], chunk, parameters[set].size())
                                        : nullptr;
      if (together == nullptr) {
        queue(set, *forms[set], parameters[set]);
        ++set;
        continue;
      }
      rowParameters.clear();
      for (size_t row = set; row < set + chunk; ++row) {
        rowParameters.insert(rowParameters.end(), parameters[row].begin(), parameters[row].end());
      }
      queue(set, *together, rowParameters);
      rowsIn[set] = chunk;
      set += chunk;
    }
    start = stretchEnd;
  }
  // Releasing the first savepoint releases those after it.
  const int release =
      savepoints.size() > firstSaved
          ? pipeline.command(("RELEASE SAVEPOINT " + setsSavepoint(firstSaved)).c_str())
          : -1;
  if (!pipeline.run()) return pipelineBroken(pipeline);

  const SqlResult opened = openingOutcome(pipeline, undo, waitingSwitch, begin);
  if (opened.code != 0) return opened;
  // Until every set and the release are through, a failure undoes the sets
  // of its stretch and keeps those before it.
  const auto expectUndoOf = [&](size_t stretch) {
    if (stretch < firstSaved) {
      expectRollback();
    } else {
      expectUndo(setsSavepoint(stretch), setsSavepoint(firstSaved));
    }
  };
  // What the session's search path is once the undo is through: the one of
  // the stretch it keeps, whose switch stands in front of its savepoint.
  const auto keepPathOf = [&](size_t set) {
    if (searchPaths != nullptr) searchPath_ = pathOf(set);
  };
  size_t stretch = 0;
  for (size_t set = first; set < end; ++set) {
    if (stretch + 1 < stretchStarts.size() && stretchStarts[stretch + 1] == set) ++stretch;
    if (stretchStarts[stretch] == set) {
      for (const int command : {switches[stretch], savepoints[stretch]}) {
        if (command >= 0 && !pipeline.succeeded(command)) {
          if (stretch > 0) expectUndoOf(stretch - 1);
          keepPathOf(keptBefore);
          return failureOf(pipeline, command);
        }
      }
      expectUndoOf(stretch);
      keptBefore = set;
    }
    if (innerSwitches[set] >= 0 && !pipeline.succeeded(innerSwitches[set])) {
      keepPathOf(keptBefore);
      return failureOf(pipeline, innerSwitches[set]);
    }
    for (const int command : {prepares[set], executes[set]}) {
      if (command < 0) continue;
      if (!pipeline.succeeded(command)) {
        failedAt = static_cast<int>(set);
        rowUnknown = rowsIn[set] > 1;
        // A form of several rows the server would not prepare is not
        // offered to it again: the rows go one at a time.
        if (rowUnknown && command == prepares[set]) prepared[set]->sql.clear();
        keepPathOf(keptBefore);
        return failureOf(pipeline, command);
      }
      if (command == prepares[set]) prepared[set]->onServer = true;
    }
  }
  searchPath_ = path;
  if (release >= 0 && !pipeline.succeeded(release)) return failureOf(pipeline, release);
  statementToUndo_ = false;
  return kOk;
}

}  // namespace

PgConnectParameters postgresConnectParameters(const char* login, const char* password,
                                              const char* service) {
  // With the service expanded in place of dbname, the URI's parameters win
  // over the keywords before it, and the keywords after it win over the
  // URI's: the wait limits are defaults, the settings' LOGIN and PASS are
  // the ones used. The credentials are passed as values of their own, never
  // written into a text that libpq parses.
  PgConnectParameters parameters;
  for (const auto& limit : kWaitLimits) {
    parameters.keywords.push_back(limit[0]);
    parameters.values.push_back(limit[1]);
  }
  parameters.service = std::make_unique<std::string>(service);
  parameters.serviceReadable = takeAnswerTimeout(*parameters.service, parameters.answerLimit);
  parameters.keywords.push_back("dbname");
  parameters.values.push_back(parameters.service->c_str());
  if (login != nullptr && *login != '\0') {
    parameters.keywords.push_back("user");
    parameters.values.push_back(login);
  }
  parameters.keywords.push_back("password");
  parameters.values.push_back(password);
  // The program's text is Windows Latin-1, whatever the database holds.
  parameters.keywords.push_back("client_encoding");
  parameters.values.push_back("WIN1252");
  parameters.keywords.push_back("fallback_application_name");
  parameters.values.push_back("dralun");
  parameters.keywords.push_back(nullptr);
  parameters.values.push_back(nullptr);
  return parameters;
}

std::unique_ptr<Backend> makePostgresBackend() {
  return std::make_unique<PostgresBackend>();
}

}  // namespace dralun
