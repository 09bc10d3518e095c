/*
 * Picks a backend by the prefix of the service text and supplies the one-by-one forms of the batch
 * calls. Those forms rest on the virtual run() and setCurrentSchema(), so a backend that overrides
 * nothing more still gets working batches. The interrupt flag is shared by the whole process, not
 * kept per session.
 */
#include "db/backend.h"

#include <csignal>

#include "db/sqlite/sqlite_backend.h"
#if DRALUN_WITH_ODBC
#include "db/odbc/odbc_backend.h"
#endif
#if DRALUN_WITH_POSTGRESQL
#include "db/postgresql/postgres_backend.h"
#endif

namespace dralun {

namespace {

bool startsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// A signal handler may write this type safely. Nothing sets it back to 0, so one request holds for
// the rest of the process.
volatile std::sig_atomic_t interruptFlag = 0;

}  // namespace

void markInterruptRequested() {
  interruptFlag = 1;
}

bool interruptRequested() {
  return interruptFlag != 0;
}

// Splits the sets into runs that share a schema. With switches {"A", "", "B"}, sets 0 and 1 run in
// A, then set 2 in B; if set 2 fails, `succeeded` is 2 + 0. `switches` needs an entry for each
// set, and an empty first one keeps the current schema.
SqlResult Backend::runEachInSchemas(StatementHandle& statement,
                                    const std::vector<std::vector<InputValue>>& inputSets,
                                    const std::vector<std::string>& switches, int& succeeded,
                                    bool& switchFailed) {
  succeeded = 0;
  switchFailed = false;
  std::size_t first = 0;
  while (first < inputSets.size()) {
    if (!switches[first].empty()) {
      const SqlResult switched = setCurrentSchema(switches[first]);
      if (switched.code != 0) {
        // `succeeded` still holds the count of the earlier groups, which is the index of the set
        // whose switch failed.
        switchFailed = true;
        return switched;
      }
    }
    std::size_t end = first + 1;
    while (end < inputSets.size() && switches[end].empty()) ++end;
    const std::vector<std::vector<InputValue>> schemaSets(
        inputSets.begin() + static_cast<std::ptrdiff_t>(first),
        inputSets.begin() + static_cast<std::ptrdiff_t>(end));
    int done = 0;
    const SqlResult result = runEach(statement, schemaSets, done);
    succeeded = static_cast<int>(first) + done;
    if (result.code != 0) return result;
    first = end;
  }
  return {};
}

// Asks for 0 rows, as these statements are no queries. The sets before a failed one stay done in
// the transaction.
SqlResult Backend::runEach(StatementHandle& statement,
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

namespace {

bool namesPostgres(std::string_view service) {
  return startsWith(service, "postgresql://") || startsWith(service, "postgres://");
}

bool namesOdbc(std::string_view service) {
  return startsWith(service, "odbc:");
}

}  // namespace

std::unique_ptr<Backend> makeBackend(std::string_view service) {
  if (startsWith(service, "sqlite:")) return makeSqliteBackend();
#if DRALUN_WITH_POSTGRESQL
  if (namesPostgres(service)) return makePostgresBackend();
#endif
#if DRALUN_WITH_ODBC
  if (namesOdbc(service)) return makeOdbcBackend();
#endif
  return nullptr;
}

const char* backendLeftOutOfBuild(std::string_view service) {
  // The macro is read here as a value, so it must be defined as 0 or 1 even when the backend is
  // off.
  if (!DRALUN_WITH_POSTGRESQL && namesPostgres(service)) {
    return "this build has no PostgreSQL backend (DRALUN_WITH_POSTGRESQL=OFF)";
  }
  if (!DRALUN_WITH_ODBC && namesOdbc(service)) {
    return "this build has no ODBC backend (DRALUN_WITH_ODBC=OFF)";
  }
  return nullptr;
}

}  // namespace dralun
