/*
 * Runs SQL text with the caller's host variables on the backend that connecting has made, and
 * turns each outcome into a numbered status with a message. A statement is taken apart once and
 * cached; its variable counts are checked, the inputs become values, the backend runs it, and
 * fetched columns go back into the output variables. In an array of variables the outputs come
 * first, then the inputs. Calls that need a backend report "not logged on" or return false without
 * one, so connecting has to come first. Status, caches and backend belong to one session for the
 * whole process, which a signal handler may also reach.
 */
#include "db/runtime.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "db/backend.h"
#include "db/statement.h"
#include "db/text_buffer.h"

namespace dralun {

namespace {

// The indicator of an input is not looked at: an integer always has a value here, and only an
// empty text passes as NULL.
InputValue inputValue(const HostVariable& variable) {
  InputValue value;
  if (variable.type == HostType::Integer) {
    value.kind = InputValue::Kind::Integer;
    // The byte count is that of value.integer, so variable.data must point to at least that many
    // bytes; a byte copy asks nothing of its alignment.
    std::memcpy(&value.integer, variable.data, sizeof value.integer);
    return value;
  }
  const char* text = static_cast<const char*>(variable.data);
  // The scan stops at the terminator or at the variable's length, whichever comes first, so a
  // buffer filled to its end without a zero is not read past it. With a length of zero or less the
  // data is not touched at all.
  const size_t length =
      variable.length > 0 ? strnlen(text, static_cast<size_t>(variable.length)) : 0;
  if (length == 0) return value;  // an empty text is NULL, as in Oracle
  value.kind = InputValue::Kind::Text;
  value.text = std::string_view(text, length);
  return value;
}

void setIndicator(const HostVariable& variable, std::int16_t value) {
  if (variable.indicator != nullptr) *variable.indicator = value;
}

// Copies one fetched column into its output host variable; returns a status code.
std::int32_t storeOutput(const HostVariable& variable, const std::optional<std::string>& column) {
  // Oracle cannot hold an empty text; a database that can gives it as NULL.
  if (!column || column->empty()) {
    // Nothing is written in this case; the caller's variable keeps its old content and only the
    // code tells of the NULL.
    if (variable.indicator == nullptr) return kOraNullWithoutIndicator;
    setIndicator(variable, -1);
    // A text variable is emptied so that no earlier value is left to be taken for this one. An
    // integer keeps its old content, and the indicator alone marks it as NULL.
    if (variable.type == HostType::String && variable.length > 0) {
      static_cast<char*>(variable.data)[0] = '\0';
    }
    return kSqlOk;
  }
  if (variable.type == HostType::Integer) {
    char* end = nullptr;
    const long long number = std::strtoll(column->c_str(), &end, 10);
    // The whole column must be one number: "abc" leaves end at the start, "12.5" stops at the
    // point, and 2147483648 is outside 32 bits. Digits too many for strtoll give its own limit,
    // which the range check refuses as well.
    if (end == column->c_str() || *end != '\0' || number < INT32_MIN || number > INT32_MAX) {
      return kOraInvalidNumber;
    }
    const auto value = static_cast<std::int32_t>(number);
    std::memcpy(variable.data, &value, sizeof value);
    setIndicator(variable, 0);
    return kSqlOk;
  }
  if (variable.length <= 0) return kSqlOk;
  // One byte is kept for the terminator: a variable of length 10 takes 9 characters, and one of
  // length 1 only the zero.
  const size_t room = static_cast<size_t>(variable.length) - 1;
  const size_t length = column->size() < room ? column->size() : room;
  char* out = static_cast<char*>(variable.data);
  std::memcpy(out, column->data(), length);
  out[length] = '\0';
  // A cut value leaves the column's whole length in the indicator.
  const size_t whole = column->size() > 32767 ? 32767 : column->size();
  // The indicator has 16 bits, hence the cap above: 12 characters cut to 9 give 12, while 40000
  // cut to anything give 32767. Zero says that the value is complete.
  setIndicator(variable, length < column->size() ? static_cast<std::int16_t>(whole) : 0);
  return kSqlOk;
}

// The inputs of each set of host variables (set s at variables[s * variableCount]).
std::vector<std::vector<InputValue>> inputSetsOf(const ParsedStatement& statement,
                                                 const HostVariable* variables, int variableCount,
                                                 int setCount) {
  std::vector<std::vector<InputValue>> inputSets(static_cast<size_t>(setCount));
  for (int set = 0; set < setCount; ++set) {
    // With 3 variables per set, 1 of them an output, set 2 starts at index 6 and its inputs are at
    // 7 and 8. The product is taken in ptrdiff_t so that many sets do not overflow an int.
    const HostVariable* first = variables + static_cast<std::ptrdiff_t>(set) * variableCount;
    inputSets[static_cast<size_t>(set)].reserve(
        static_cast<size_t>(variableCount - statement.outputCount));
    for (int i = statement.outputCount; i < variableCount; ++i) {
      inputSets[static_cast<size_t>(set)].push_back(inputValue(first[i]));
    }
  }
  return inputSets;
}

}  // namespace

// parsedByText owns the handles and parsedByAddress only points to them. The pointers hold because
// entries are not erased while the session lives, and because a handle behind a unique_ptr stays
// in place when the map grows.
struct SqlSession::Caches {
  // Statements taken apart, by text and by the address of the program's
  // text; they live as long as the session.
  std::unordered_map<std::string, std::unique_ptr<StatementHandle>> parsedByText;
  std::unordered_map<const char*, StatementHandle*> parsedByAddress;
  std::string preparedText;  // the dynamic statement of the last PREPARE
  // Its schema, when it is a schema switch: told apart at the PREPARE.
  std::optional<std::string> preparedSchema;
};

SqlSession::SqlSession() : caches_(std::make_unique<Caches>()) {}

// Disconnecting here, while all members still exist, lets the cached handles drop their backend
// state before the backend itself goes.
SqlSession::~SqlSession() {
  disconnect();
}

// Returns the code it was given, so that callers can set the status and return in one step. Code 0
// clears both messages and ignores the text passed in.
std::int32_t SqlSession::setStatus(std::int32_t code, const std::string& message) {
  status_.code = code;
  if (code == 0) {
    status_.message[0] = '\0';
    wholeMessage_.clear();
  } else {
    // The sign is dropped for the prefix and the number padded to five digits: -942 becomes
    // "ORA-00942: ".
    const long number = code < 0 ? -static_cast<long>(code) : code;
    char prefix[24];
    std::snprintf(prefix, sizeof prefix, "ORA-%05ld: ", number);
    wholeMessage_.assign(prefix).append(message);
    copyText(status_.message, sizeof status_.message, wholeMessage_.c_str());
  }
  return code;
}

std::int32_t SqlSession::setStatus(std::int32_t code, const char* message) {
  return setStatus(code, std::string(message));
}

StatementHandle* SqlSession::parsed(const char* text, std::string& error) {
  auto byAddress = caches_->parsedByAddress.find(text);
  // The address alone proves nothing, since a buffer may hold another text by now, as preparedText
  // does after a further PREPARE. The stored text is therefore compared before the handle is used.
  if (byAddress != caches_->parsedByAddress.end() && byAddress->second->parsed().text == text) {
    return byAddress->second;
  }
  auto byText = caches_->parsedByText.find(text);
  if (byText == caches_->parsedByText.end()) {
    ParsedStatement statement;
    // A text that fails is not cached, so it is parsed again, and its error filled in again, the
    // next time it comes.
    if (!parseStatement(text, statement, error)) return nullptr;
    byText =
        caches_->parsedByText.emplace(text, std::make_unique<StatementHandle>(std::move(statement)))
            .first;
  }
  // This also points an address whose buffer has changed at the handle of its new text.
  caches_->parsedByAddress[text] = byText->second.get();
  return byText->second.get();
}

// The statement for `text`, or null with the status set: a text that cannot
// be taken apart, or that holds a second statement, which a database would
// run as well or silently drop.
StatementHandle* SqlSession::runnable(const char* text) {
  std::string error;
  StatementHandle* handle = parsed(text, error);
  if (handle == nullptr) {
    setStatus(kOraInvalidStatement, "invalid SQL statement: " + error);
  } else if (handle->parsed().holdsSeveralStatements) {
    setStatus(kOraInvalidCharacter, "invalid character");
    return nullptr;
  }
  // Null here means the parse failed and the status is set. On success the status is left as it
  // was, so the caller has to set it.
  return handle;
}

// Expects the outcome of a query meant to give exactly one row. With no row or several, the
// outputs are not touched.
std::int32_t SqlSession::fetchInto(const std::vector<SqlRowValues>& rows,
                                   const HostVariable* outputs, int count) {
  if (rows.empty()) return setStatus(kSqlNotFound, "no data found");
  if (rows.size() > 1) {
    return setStatus(kOraTooManyRows, "exact fetch returns more than requested number of rows");
  }
  // Columns are stored in order and the first failure ends the loop, so the variables before it
  // are already filled when an error is returned.
  for (int i = 0; i < count; ++i) {
    const std::int32_t code = storeOutput(outputs[i], rows[0][static_cast<size_t>(i)]);
    if (code == kOraNullWithoutIndicator) return setStatus(code, "fetched column value is NULL");
    if (code != kSqlOk) return setStatus(code, "invalid number");
  }
  return setStatus(kSqlOk, "");
}

std::int32_t SqlSession::refuse(std::int32_t code, const char* reason) {
  return setStatus(code, reason);
}

std::int32_t SqlSession::repeatStatus(const SqlStatus& kept) {
  status_ = kept;
  return status_.code;
}

// The old session ends before the new one is tried, so a failed attempt leaves no connection
// rather than the previous one.
std::int32_t SqlSession::connect(const char* login, const char* password, const char* service) {
  disconnect();
  std::unique_ptr<Backend> backend = makeBackend(service);
  if (!backend) {
    std::string message = "TNS:could not resolve the connect identifier specified";
    if (const char* leftOut = backendLeftOutOfBuild(service)) message.append("; ").append(leftOut);
    return setStatus(kOraUnknownService, message);
  }
  const SqlResult result = backend->connect(login, password, service);
  // Only a backend that connected is kept; any other is destroyed on return, and later calls
  // report "not logged on".
  if (result.code == kSqlOk) {
    backend_ = std::move(backend);
  }
  return setStatus(result.code, result.message);
}

// Parsed statements stay cached and lose only what the backend attached to them, so the next
// connection need not parse them again. Calling this without a connection does no harm to the
// caches.
void SqlSession::disconnect() {
  // What the backend prepared goes before its connection does.
  for (auto& entry : caches_->parsedByText) entry.second->dropBackendState();
  backend_.reset();
  kept_.clear();
  // A PREPARE does not outlast its connection.
  caches_->preparedText.clear();
  caches_->preparedSchema.reset();
}

std::int32_t SqlSession::commit() {
  if (!backend_) return setStatus(kOraNotLoggedOn, "not logged on");
  const SqlResult result = backend_->commit();
  return setStatus(result.code, result.message);
}

std::int32_t SqlSession::setSchema(std::string_view name) {
  if (!backend_) return setStatus(kOraNotLoggedOn, "not logged on");
  const SqlResult result = backend_->setCurrentSchema(name);
  return setStatus(result.code, result.message);
}

std::int32_t SqlSession::takeRunLock(const char* systemSchema, SqlRunLock& outcome) {
  // Set before the first return, so that the caller reads a defined outcome even without a
  // connection.
  outcome = SqlRunLock::NotOffered;
  if (!backend_) return setStatus(kOraNotLoggedOn, "not logged on");
  const SqlResult result = backend_->takeRunLock(systemSchema, outcome);
  return setStatus(result.code, result.message);
}

// The request is marked before the backend is looked up, so it is noted even when nobody is
// connected.
void SqlSession::interruptFromSignal() {
  markInterruptRequested();
  Backend* backend = backend_.get();
  if (backend != nullptr) backend->interruptFromSignal();
}

std::int32_t SqlSession::prepare(const char* statementText) {
  if (!backend_) return setStatus(kOraNotLoggedOn, "not logged on");
  caches_->preparedText = statementText;
  // Without this, execute would carry out the schema switch of an earlier PREPARE instead of the
  // new statement.
  caches_->preparedSchema.reset();
  std::string schema;
  // A schema switch is not parsed as a statement; execute hands its name to setSchema.
  if (parseSchemaSwitch(caches_->preparedText, schema)) {
    caches_->preparedSchema = std::move(schema);
    return setStatus(kSqlOk, "");
  }
  // Parsing now reports a bad text at the PREPARE and leaves the handle in the cache for execute.
  if (runnable(caches_->preparedText.c_str()) == nullptr) return status_.code;
  return setStatus(kSqlOk, "");
}

std::int32_t SqlSession::execute() {
  if (!backend_) return setStatus(kOraNotLoggedOn, "not logged on");
  if (caches_->preparedSchema) return setSchema(*caches_->preparedSchema);
  StatementHandle* handle = runnable(caches_->preparedText.c_str());
  if (handle == nullptr) return status_.code;
  const ParsedStatement* statement = &handle->parsed();
  // No host variables can be passed here, so a statement that has any is refused before it reaches
  // the backend.
  if (statement->inputCount != 0 || statement->outputCount != 0) {
    return setStatus(kOraNotAllVariablesBound, "not all variables bound");
  }
  std::vector<SqlRow> rows;
  const SqlResult result = backend_->run(*handle, {}, 0, rows);
  return setStatus(result.code, result.message);
}

// Returns how many sets succeeded; the status tells how the run ended.
int SqlSession::runEach(const char* statementText, const HostVariable* variables, int variableCount,
                        int setCount) {
  if (!backend_) {
    setStatus(kOraNotLoggedOn, "not logged on");
    return 0;
  }
  StatementHandle* handle = runnable(statementText);
  if (handle == nullptr) return 0;
  const ParsedStatement* statement = &handle->parsed();
  // A query needs its outputs fetched for each set, and run also reports a wrong variable count,
  // so both go through it one set at a time. The first failure stops the loop: if the third of
  // five sets fails, the result is 2 and the status is that of the third.
  if (statement->isQuery || variableCount != statement->outputCount + statement->inputCount) {
    int succeeded = 0;
    while (succeeded < setCount &&
           run(statementText, variables + static_cast<std::ptrdiff_t>(succeeded) * variableCount,
               variableCount) == kSqlOk) {
      ++succeeded;
    }
    return succeeded;
  }
  const std::vector<std::vector<InputValue>> inputSets =
      inputSetsOf(*statement, variables, variableCount, setCount);
  int succeeded = 0;
  const SqlResult result = backend_->runEach(*handle, inputSets, succeeded);
  setStatus(result.code, result.message);
  return succeeded;
}

int SqlSession::runEachInSchemas(const char* statementText, const HostVariable* variables,
                                 int variableCount, int setCount,
                                 const std::vector<std::string>& switches, bool& switchFailed) {
  switchFailed = false;
  if (!backend_) {
    setStatus(kOraNotLoggedOn, "not logged on");
    return 0;
  }
  StatementHandle* handle = runnable(statementText);
  if (handle == nullptr) return 0;
  const ParsedStatement* statement = &handle->parsed();
  // Unlike runEach there is no way round through run: a query, a wrong variable count, or a number
  // of switches other than one per set is refused before anything is sent.
  if (statement->isQuery || variableCount != statement->outputCount + statement->inputCount ||
      switches.size() != static_cast<std::size_t>(setCount)) {
    setStatus(kOraNotAllVariablesBound, "not all variables bound");
    return 0;
  }
  const std::vector<std::vector<InputValue>> inputSets =
      inputSetsOf(*statement, variables, variableCount, setCount);
  int succeeded = 0;
  const SqlResult result =
      backend_->runEachInSchemas(*handle, inputSets, switches, succeeded, switchFailed);
  setStatus(result.code, result.message);
  return succeeded;
}

std::int32_t SqlSession::run(const char* statementText, const HostVariable* variables,
                             int variableCount) {
  if (!backend_) return setStatus(kOraNotLoggedOn, "not logged on");
  StatementHandle* handle = runnable(statementText);
  if (handle == nullptr) return status_.code;
  const ParsedStatement* statement = &handle->parsed();
  if (variableCount != statement->outputCount + statement->inputCount) {
    return setStatus(kOraNotAllVariablesBound, "not all variables bound");
  }
  std::vector<InputValue> inputs;
  inputs.reserve(static_cast<size_t>(statement->inputCount));
  for (int i = statement->outputCount; i < variableCount; ++i) {
    inputs.push_back(inputValue(variables[i]));
  }
  // Two rows are enough for fetchInto to tell one match from many, so a query matching 500 rows
  // need not deliver them all.
  const bool singleRow = statement->isQuery && statement->outputCount > 0;
  std::vector<SqlRow> rows;
  const SqlResult result = backend_->run(*handle, inputs, singleRow ? 2 : 0, rows);
  // A backend error takes precedence; rows are looked at only when the query itself went well.
  const std::int32_t code = result.code != kSqlOk || !singleRow
                                ? setStatus(result.code, result.message)
                                : fetchInto(rows, variables, statement->outputCount);
  // This covers failures found after the query too, such as no row or more than one.
  if (code != kSqlOk) backend_->endReadSnapshots();
  return code;
}

bool SqlSession::runsQueriesTogether() const {
  return backend_ && backend_->runsQueriesTogether();
}

// False means the sets were not run this way and the caller has to run them itself; codes and
// status are then untouched. True says only that they were run: each set's own outcome is in
// codes.
bool SqlSession::runQueriesTogether(const char* statementText, const HostVariable* variables,
                                    int variableCount, int setCount, std::int32_t* codes) {
  if (!backend_ || setCount <= 0) return false;
  std::string error;
  // Uses parsed rather than runnable, which would set the status for a statement that is merely
  // declined here.
  StatementHandle* handle = parsed(statementText, error);
  if (handle == nullptr) return false;
  const ParsedStatement* statement = &handle->parsed();
  if (statement->holdsSeveralStatements || !statement->isPlainSelect ||
      statement->outputCount == 0 ||
      variableCount != statement->outputCount + statement->inputCount) {
    return false;
  }
  const std::vector<std::vector<InputValue>> inputSets =
      inputSetsOf(*statement, variables, variableCount, setCount);
  std::vector<SqlResult> results;
  std::vector<std::vector<SqlRow>> rows;
  if (!backend_->runQueriesTogether(*handle, inputSets, 2, results, rows)) return false;
  SqlResult last;
  for (int set = 0; set < setCount; ++set) {
    const auto s = static_cast<size_t>(set);
    const HostVariable* first = variables + static_cast<std::ptrdiff_t>(set) * variableCount;
    codes[set] = results[s].code != kSqlOk ? results[s].code
                                           : fetchInto(rows[s], first, statement->outputCount);
    // fetchInto overwrites the status for each set, so a backend failure is remembered and set
    // after the loop; the last one wins. A set that fails only in fetchInto, for example with no
    // row, shows in codes alone.
    if (results[s].code != kSqlOk) last = results[s];
  }
  setStatus(last.code, last.message);
  return true;
}

std::int32_t SqlSession::queryRows(const char* statementText, const HostVariable* inputs,
                                   int inputCount, int maxRows, std::vector<SqlRowValues>& rows,
                                   bool& more) {
  rows.clear();
  more = false;
  if (!backend_) return setStatus(kOraNotLoggedOn, "not logged on");
  StatementHandle* handle = runnable(statementText);
  if (handle == nullptr) return status_.code;
  const ParsedStatement* statement = &handle->parsed();
  // The rows go to the caller whole, so a statement with output variables has no place here.
  if (!statement->isQuery || statement->outputCount != 0 || inputCount != statement->inputCount) {
    return setStatus(kOraNotAllVariablesBound, "not all variables bound");
  }
  std::vector<InputValue> values;
  for (int i = 0; i < inputCount; ++i) values.push_back(inputValue(inputs[i]));
  // The one row beyond the limit shows whether there are more: with maxRows 100, 101 rows are
  // asked for; if all come, the last is cut off and more is true, while exactly 100 leave it
  // false.
  const SqlResult result = backend_->run(*handle, values, maxRows + 1, rows);
  if (result.code != kSqlOk) {
    // Rows that arrived before the failure are dropped, so the caller never sees part of an
    // answer.
    rows.clear();
    backend_->endReadSnapshots();
    return setStatus(result.code, result.message);
  }
  if (rows.size() > static_cast<size_t>(maxRows)) {
    rows.resize(static_cast<size_t>(maxRows));
    more = true;
  }
  return setStatus(kSqlOk, "");
}

// Fills the outputs from rows fetched earlier, with the same outcomes as a single-row query for
// none, one or several rows. It needs no connection.
std::int32_t SqlSession::answerFromRows(const std::vector<SqlRowValues>& rows,
                                        const HostVariable* outputs, int outputCount) {
  // fetchInto indexes the columns without a check, so a row with fewer columns than outputs has to
  // be refused first.
  for (const SqlRowValues& row : rows) {
    if (row.size() < static_cast<size_t>(outputCount)) {
      return setStatus(kOraNotAllVariablesBound, "not all variables bound");
    }
  }
  return fetchInto(rows, outputs, outputCount);
}

namespace {

// Made before main runs: a signal handler may reach it at any time
// (interruptFromSignal), and must not be the one to make it.
SqlSession processSession;

}  // namespace

SqlSession& sqlSession() {
  return processSession;
}

bool sqlInterruptRequested() {
  return interruptRequested();
}

bool sqlIsSessionFailure(std::int32_t code) {
  return isSessionFailure(code);
}

}  // namespace dralun
