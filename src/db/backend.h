// A database behind the embedded-SQL runtime.
//
// The runtime (runtime.h) parses statements, binds host variables and keeps
// the status; a backend runs the parsed statements on its database and maps
// the database's own errors to Oracle numbers, in one table per backend.
// makeBackend picks the backend by the service text.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/oracle_codes.h"
#include "db/run_lock_outcome.h"
#include "db/statement.h"

namespace dralun {

// The outcome of one backend call: an Oracle status code and the database's
// own message (the runtime puts "ORA-nnnnn: " before it and cuts it to 70).
struct SqlResult {
  std::int32_t code = 0;
  std::string message;
};

struct InputValue {
  enum class Kind { Null, Text, Integer } kind = Kind::Null;
  std::string_view text;
  std::int32_t integer = 0;
};

// One fetched row: each output column as text, std::nullopt for NULL.
using SqlRow = std::vector<std::optional<std::string>>;

class Backend {
 public:
  virtual ~Backend() = default;

  // Opens the session; the service text includes the backend's prefix.
  virtual SqlResult connect(const char* login, const char* password, const char* service) = 0;

  // ALTER SESSION SET CURRENT_SCHEMA: unqualified table names now reach this
  // schema. `name` is as written, surrounding white space included, and has
  // passed the schema name check. An unknown schema fails with -1435.
  virtual SqlResult setCurrentSchema(std::string_view name) = 0;

  virtual SqlResult commit() = 0;

  // sqlTakeRunLock (runtime.h); `outcome` says whether it was taken.
  virtual SqlResult takeRunLock(std::string_view /*systemSchema*/, SqlRunLock& outcome) {
    outcome = SqlRunLock::NotOffered;
    return {};
  }

  // Called from a signal handler: async-signal-safe only.
  virtual void interruptFromSignal() {}

  // Runs one statement with its inputs (statement.inputCount of them). For a
  // query, fetches at most maxRows rows into `rows`, each with all the
  // columns it selects (outputCount of them, or more). A failed statement
  // leaves no effect behind and the transaction goes on. Statements are
  // prepared once per session and reused: the backend keeps what it
  // prepared in the statement's handle (StatementHandle::backendState).
  virtual SqlResult run(StatementHandle& statement, const std::vector<InputValue>& inputs,
                        int maxRows, std::vector<SqlRow>& rows) = 0;

  // After a statement that failed or found nothing: the next statements
  // read what is committed now, not an older snapshot the backend kept for
  // speed, so that a failed lookup asked again may succeed.
  virtual void endReadSnapshots() {}

  // Runs a statement that is no query once per set of inputs, in order, as
  // run() would one after the other, and stops at the first that fails:
  // `succeeded` tells how many went through before it. A backend may send
  // them together; this one runs them one by one.
  virtual SqlResult runEach(StatementHandle& statement,
                            const std::vector<std::vector<InputValue>>& inputSets, int& succeeded);

  // runEach() for sets that go to more than one schema: before set s the
  // session switches to `switches[s]` where that is not empty, as
  // setCurrentSchema() would (names that passed the schema name check).
  // A switch that fails stops there like a failed set, with
  // `switchFailed`. A backend may send the switches and the sets together;
  // this one switches and runs each schema's sets with runEach().
  virtual SqlResult runEachInSchemas(StatementHandle& statement,
                                     const std::vector<std::vector<InputValue>>& inputSets,
                                     const std::vector<std::string>& switches, int& succeeded,
                                     bool& switchFailed);

  // Whether runQueriesTogether() can ever run anything on this session.
  virtual bool runsQueriesTogether() const { return false; }

  // Runs a plain query once per set of inputs, each as run() would run it
  // on its own outside a transaction (results[s] and rows[s] are set s's),
  // in one round trip. False, with nothing run, where the backend has no
  // such shortcut or not at this moment (inside a transaction): the caller
  // then asks the sets one by one.
  virtual bool runQueriesTogether(StatementHandle& /*statement*/,
                                  const std::vector<std::vector<InputValue>>& /*inputSets*/,
                                  int /*maxRows*/, std::vector<SqlResult>& /*results*/,
                                  std::vector<std::vector<SqlRow>>& /*rows*/) {
    return false;
  }
};

// nullptr when the service names no backend of this build (the runtime then
// fails the CONNECT with -12154).
std::unique_ptr<Backend> makeBackend(std::string_view service);

// Why a service whose form names a backend gets none: that backend was left
// out of this build (DRALUN_WITH_POSTGRESQL or DRALUN_WITH_ODBC off). nullptr
// for every other service.
const char* backendLeftOutOfBuild(std::string_view service);

// The process has asked the statement in progress to end (a signal): set
// by the runtime, async-signal-safe; a backend's own waits end on it.
void markInterruptRequested();
bool interruptRequested();

}  // namespace dralun
