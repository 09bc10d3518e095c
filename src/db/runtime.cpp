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
#include "db/text_buffer.h"

namespace {

struct Session {
  std::unique_ptr<Backend> backend;
  std::string preparedText;  // the dynamic statement of the last PREPARE
  // Whether that statement is a schema switch, and to which schema: told
  // apart once, at the PREPARE, as a run switches nearly every record.
  bool preparedIsSchemaSwitch = false;
  std::string preparedSchema;
};

Session session;
std::uint64_t sessionsOpened = 0;
SqlStatus status;
std::string wholeMessage;

// Parsed statements live as long as the process, so a backend may key its
// prepared statements by their address.
std::unordered_map<std::string, std::unique_ptr<ParsedStatement>> parsedByText;
std::unordered_map<const char*, ParsedStatement*> parsedByAddress;

// parseSchemaSwitch, remembered by text: a run prepares the switch to each
// of its few schemas over and over.
bool isSchemaSwitch(const std::string& text, std::string& schemaName) {
  static std::unordered_map<std::string, std::optional<std::string>> switches;
  auto known = switches.find(text);
  if (known == switches.end()) {
    if (switches.size() >= 1024) switches.clear();
    std::string schema;
    std::optional<std::string> parsed;
    if (parseSchemaSwitch(text, schema)) parsed = std::move(schema);
    known = switches.emplace(text, std::move(parsed)).first;
  }
  if (!known->second) return false;
  schemaName = *known->second;
  return true;
}

std::int32_t setStatus(std::int32_t code, const std::string& message) {
  status.code = code;
  if (code == 0) {
    status.message[0] = '\0';
    wholeMessage.clear();
  } else {
    const long number = code < 0 ? -static_cast<long>(code) : code;
    char prefix[24];
    std::snprintf(prefix, sizeof prefix, "ORA-%05ld: ", number);
    wholeMessage.assign(prefix).append(message);
    copyText(status.message, sizeof status.message, wholeMessage.c_str());
  }
  return code;
}

std::int32_t setStatus(const SqlResult& result) {
  return setStatus(result.code, result.message);
}

const ParsedStatement* parsed(const char* text, std::string& error) {
  auto byAddress = parsedByAddress.find(text);
  if (byAddress != parsedByAddress.end() && byAddress->second->text == text) {
    return byAddress->second;
  }
  auto byText = parsedByText.find(text);
  if (byText == parsedByText.end()) {
    auto statement = std::make_unique<ParsedStatement>();
    if (!parseStatement(text, *statement, error)) return nullptr;
    byText = parsedByText.emplace(text, std::move(statement)).first;
  }
  parsedByAddress[text] = byText->second.get();
  return byText->second.get();
}

InputValue inputValue(const HostVariable& variable) {
  InputValue value;
  if (variable.type == HostType::Integer) {
    value.kind = InputValue::Kind::Integer;
    std::memcpy(&value.integer, variable.data, sizeof value.integer);
    return value;
  }
  const char* text = static_cast<const char*>(variable.data);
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
    if (variable.indicator == nullptr) return kOraNullWithoutIndicator;
    setIndicator(variable, -1);
    if (variable.type == HostType::String && variable.length > 0) {
      static_cast<char*>(variable.data)[0] = '\0';
    }
    return kSqlOk;
  }
  if (variable.type == HostType::Integer) {
    char* end = nullptr;
    const long long number = std::strtoll(column->c_str(), &end, 10);
    if (end == column->c_str() || *end != '\0' || number < INT32_MIN || number > INT32_MAX) {
      return kOraInvalidNumber;
    }
    const auto value = static_cast<std::int32_t>(number);
    std::memcpy(variable.data, &value, sizeof value);
    setIndicator(variable, 0);
    return kSqlOk;
  }
  if (variable.length <= 0) return kSqlOk;
  const size_t room = static_cast<size_t>(variable.length) - 1;
  const size_t length = column->size() < room ? column->size() : room;
  char* out = static_cast<char*>(variable.data);
  std::memcpy(out, column->data(), length);
  out[length] = '\0';
  // A cut value leaves the column's whole length in the indicator.
  const size_t whole = column->size() > 32767 ? 32767 : column->size();
  setIndicator(variable, length < column->size() ? static_cast<std::int16_t>(whole) : 0);
  return kSqlOk;
}

std::int32_t fetchInto(const std::vector<SqlRow>& rows, const HostVariable* outputs, int count) {
  if (rows.empty()) return setStatus(kSqlNotFound, "no data found");
  if (rows.size() > 1) {
    return setStatus(kOraTooManyRows, "exact fetch returns more than requested number of rows");
  }
  for (int i = 0; i < count; ++i) {
    const std::int32_t code = storeOutput(outputs[i], rows[0][static_cast<size_t>(i)]);
    if (code == kOraNullWithoutIndicator) return setStatus(code, "fetched column value is NULL");
    if (code != kSqlOk) return setStatus(code, "invalid number");
  }
  return setStatus(kSqlOk, "");
}

}  // namespace

const std::string& sqlWholeMessage() {
  return wholeMessage;
}

const SqlStatus& sqlStatus() {
  return status;
}

std::int32_t sqlRefuse(std::int32_t code, const char* reason) {
  return setStatus(code, reason);
}

std::int32_t sqlRepeatStatus(const SqlStatus& kept) {
  status = kept;
  return status.code;
}

std::int32_t sqlConnect(const char* login, const char* password, const char* service) {
  sqlDisconnect();
  std::unique_ptr<Backend> backend = makeBackend(service);
  if (!backend) {
    std::string message = "TNS:could not resolve the connect identifier specified";
    if (const char* leftOut = backendLeftOutOfBuild(service)) message.append("; ").append(leftOut);
    return setStatus(kOraUnknownService, message);
  }
  const SqlResult result = backend->connect(login, password, service);
  if (result.code == kSqlOk) {
    session.backend = std::move(backend);
    ++sessionsOpened;
  }
  return setStatus(result);
}

std::uint64_t sqlSessionNumber() {
  return sessionsOpened;
}

void sqlDisconnect() {
  session.backend.reset();
  session.preparedText.clear();
  session.preparedIsSchemaSwitch = false;
}

std::int32_t sqlCommit() {
  if (!session.backend) return setStatus(kOraNotLoggedOn, "not logged on");
  return setStatus(session.backend->commit());
}

std::int32_t sqlTakeRunLock(const char* systemSchema, SqlRunLock& outcome) {
  outcome = SqlRunLock::NotOffered;
  if (!session.backend) return setStatus(kOraNotLoggedOn, "not logged on");
  return setStatus(session.backend->takeRunLock(systemSchema, outcome));
}

void sqlInterruptFromSignal() {
  markInterruptRequested();
  Backend* backend = session.backend.get();
  if (backend != nullptr) backend->interruptFromSignal();
}

bool sqlInterruptRequested() {
  return interruptRequested();
}

bool sqlIsSessionFailure(std::int32_t code) {
  return isSessionFailure(code);
}

namespace {

// The statement for `text`, or null with the status set: a text that cannot
// be taken apart, or that holds a second statement, which a database would
// run as well or silently drop.
const ParsedStatement* runnable(const char* text) {
  std::string error;
  const ParsedStatement* statement = parsed(text, error);
  if (statement == nullptr) {
    setStatus(kOraInvalidStatement, "invalid SQL statement: " + error);
  } else if (statement->holdsSeveralStatements) {
    setStatus(kOraInvalidCharacter, "invalid character");
    return nullptr;
  }
  return statement;
}

// The inputs of each set of host variables (set s at variables[s * variableCount]).
std::vector<std::vector<InputValue>> inputSetsOf(const ParsedStatement& statement,
                                                 const HostVariable* variables, int variableCount,
                                                 int setCount) {
  std::vector<std::vector<InputValue>> inputSets(static_cast<size_t>(setCount));
  for (int set = 0; set < setCount; ++set) {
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

std::int32_t sqlPrepare(const char* statementText) {
  if (!session.backend) return setStatus(kOraNotLoggedOn, "not logged on");
  session.preparedText = statementText;
  session.preparedIsSchemaSwitch = isSchemaSwitch(session.preparedText, session.preparedSchema);
  if (session.preparedIsSchemaSwitch) return setStatus(kSqlOk, "");
  if (runnable(session.preparedText.c_str()) == nullptr) return status.code;
  return setStatus(kSqlOk, "");
}

std::int32_t sqlExecute() {
  if (!session.backend) return setStatus(kOraNotLoggedOn, "not logged on");
  if (session.preparedIsSchemaSwitch) {
    return setStatus(session.backend->setCurrentSchema(session.preparedSchema));
  }
  const ParsedStatement* statement = runnable(session.preparedText.c_str());
  if (statement == nullptr) return status.code;
  if (statement->inputCount != 0 || statement->outputCount != 0) {
    return setStatus(kOraNotAllVariablesBound, "not all variables bound");
  }
  std::vector<SqlRow> rows;
  return setStatus(session.backend->run(*statement, {}, 0, rows));
}

int sqlRunEach(const char* statementText, const HostVariable* variables, int variableCount,
               int setCount) {
  if (!session.backend) {
    setStatus(kOraNotLoggedOn, "not logged on");
    return 0;
  }
  const ParsedStatement* statement = runnable(statementText);
  if (statement == nullptr) return 0;
  if (statement->isQuery || variableCount != statement->outputCount + statement->inputCount) {
    int succeeded = 0;
    while (succeeded < setCount &&
           sqlRun(statementText, variables + static_cast<std::ptrdiff_t>(succeeded) * variableCount,
                  variableCount) == kSqlOk) {
      ++succeeded;
    }
    return succeeded;
  }
  const std::vector<std::vector<InputValue>> inputSets =
      inputSetsOf(*statement, variables, variableCount, setCount);
  int succeeded = 0;
  setStatus(session.backend->runEach(*statement, inputSets, succeeded));
  return succeeded;
}

std::int32_t sqlRun(const char* statementText, const HostVariable* variables, int variableCount) {
  if (!session.backend) return setStatus(kOraNotLoggedOn, "not logged on");
  const ParsedStatement* statement = runnable(statementText);
  if (statement == nullptr) return status.code;
  if (variableCount != statement->outputCount + statement->inputCount) {
    return setStatus(kOraNotAllVariablesBound, "not all variables bound");
  }
  std::vector<InputValue> inputs;
  inputs.reserve(static_cast<size_t>(statement->inputCount));
  for (int i = statement->outputCount; i < variableCount; ++i) {
    inputs.push_back(inputValue(variables[i]));
  }
  const bool singleRow = statement->isQuery && statement->outputCount > 0;
  std::vector<SqlRow> rows;
  const SqlResult result = session.backend->run(*statement, inputs, singleRow ? 2 : 0, rows);
  const std::int32_t code = result.code != kSqlOk || !singleRow
                                ? setStatus(result)
                                : fetchInto(rows, variables, statement->outputCount);
  if (code != kSqlOk) session.backend->endReadSnapshots();
  return code;
}

bool sqlRunsQueriesTogether() {
  return session.backend && session.backend->runsQueriesTogether();
}

bool sqlRunQueriesTogether(const char* statementText, const HostVariable* variables,
                           int variableCount, int setCount, std::int32_t* codes) {
  if (!session.backend || setCount <= 0) return false;
  std::string error;
  const ParsedStatement* statement = parsed(statementText, error);
  if (statement == nullptr || statement->holdsSeveralStatements || !statement->isPlainSelect ||
      statement->outputCount == 0 ||
      variableCount != statement->outputCount + statement->inputCount) {
    return false;
  }
  const std::vector<std::vector<InputValue>> inputSets =
      inputSetsOf(*statement, variables, variableCount, setCount);
  std::vector<SqlResult> results;
  std::vector<std::vector<SqlRow>> rows;
  if (!session.backend->runQueriesTogether(*statement, inputSets, 2, results, rows)) return false;
  SqlResult last;
  for (int set = 0; set < setCount; ++set) {
    const auto s = static_cast<size_t>(set);
    const HostVariable* first = variables + static_cast<std::ptrdiff_t>(set) * variableCount;
    codes[set] = results[s].code != kSqlOk ? results[s].code
                                           : fetchInto(rows[s], first, statement->outputCount);
    if (results[s].code != kSqlOk) last = results[s];
  }
  setStatus(last);
  return true;
}

std::int32_t sqlQueryRows(const char* statementText, const HostVariable* inputs, int inputCount,
                          int maxRows, std::vector<SqlRowValues>& rows, bool& more) {
  rows.clear();
  more = false;
  if (!session.backend) return setStatus(kOraNotLoggedOn, "not logged on");
  const ParsedStatement* statement = runnable(statementText);
  if (statement == nullptr) return status.code;
  if (!statement->isQuery || statement->outputCount != 0 || inputCount != statement->inputCount) {
    return setStatus(kOraNotAllVariablesBound, "not all variables bound");
  }
  std::vector<InputValue> values;
  for (int i = 0; i < inputCount; ++i) values.push_back(inputValue(inputs[i]));
  const SqlResult result = session.backend->run(*statement, values, maxRows + 1, rows);
  if (result.code != kSqlOk) {
    rows.clear();
    session.backend->endReadSnapshots();
    return setStatus(result);
  }
  if (rows.size() > static_cast<size_t>(maxRows)) {
    rows.resize(static_cast<size_t>(maxRows));
    more = true;
  }
  return setStatus(kSqlOk, "");
}

std::int32_t sqlAnswerFromRows(const std::vector<SqlRowValues>& rows, const HostVariable* outputs,
                               int outputCount) {
  for (const SqlRowValues& row : rows) {
    if (row.size() < static_cast<size_t>(outputCount)) {
      return setStatus(kOraNotAllVariablesBound, "not all variables bound");
    }
  }
  return fetchInto(rows, outputs, outputCount);
}
