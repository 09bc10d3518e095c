#include "db/backend.h"

#include <csignal>

#include "db/odbc/odbc_backend.h"
#include "db/postgresql/postgres_backend.h"
#include "db/sqlite/sqlite_backend.h"

namespace {

bool startsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

volatile std::sig_atomic_t interruptFlag = 0;

}  // namespace

void markInterruptRequested() {
  interruptFlag = 1;
}

bool interruptRequested() {
  return interruptFlag != 0;
}

SqlResult Backend::runEach(const ParsedStatement& statement,
                           const std::vector<std::vector<InputValue>>& inputSets, int& succeeded) {
  succeeded = 0;
  std::vector<SqlRow> rows;
  for (const std::vector<InputValue>& inputs : inputSets) {
    const SqlResult result = run(statement, inputs, 0, rows);
    if (result.code != 0) return result;
    ++succeeded;
  }
  return SqlResult{};
}

std::unique_ptr<Backend> makeBackend(std::string_view service) {
  if (startsWith(service, "sqlite:")) return makeSqliteBackend();
  if (startsWith(service, "postgresql://") || startsWith(service, "postgres://")) {
    return makePostgresBackend();
  }
  if (startsWith(service, "odbc:")) return makeOdbcBackend();
  return nullptr;
}
