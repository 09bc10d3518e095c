// The embedded-SQL runtime.
//
// Every statement of the program runs through this layer, on a session
// (SqlSession), the way an embedded-SQL precompiler's runtime runs it: the
// program hands over the statement text as it would appear in its source
// ("select A ,B into :b0:b1,:b2  from T where C=:b3"), with the host variables
// in placeholder order, outputs (the INTO list) first, then the inputs. A
// placeholder that occurs twice binds the same input to both places.
//
// Every call returns its status, and the session's status code and message
// text describe that call until the next one. Status codes are Oracle's: 0 success, 1403 no row
// found, a negative Oracle error number otherwise; the message reads "ORA-nnnnn: ..." and has at
// most 70 characters. Nothing here throws, prints or ends the program.
//
// Semantics every backend keeps:
// - a single-row query that finds two rows fails with -1422 and copies nothing;
// - a NULL column into an output without indicator fails with -1405; with an
//   indicator the output becomes empty text (indicator -1);
// - a STRING output longer than its buffer is cut to length - 1 characters
//   (status 0, indicator set to the column's whole length);
// - an input STRING that is empty is bound as NULL;
// - nothing auto-commits: a transaction runs from the first statement after
//   CONNECT or COMMIT to the next COMMIT; a failed statement undoes only its
//   own effects; work not committed when the session ends is lost.
//
// The database behind the session is chosen by the service text at CONNECT:
// "sqlite:DIR" (or "sqlite:DIR?busy_timeout=MS") for the embedded SQLite
// files, "postgresql://..." or "postgres://..." for a PostgreSQL server,
// "odbc:..." for a server behind an ODBC driver (backend.h).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "db/oracle_codes.h"
#include "db/run_lock_outcome.h"

namespace dralun {

// --- Host variables -----------------------------------------------------------

enum class HostType { String, Integer };

struct HostVariable {
  HostType type;
  void* data;               // char[length] for String, std::int32_t for Integer
  int length;               // buffer size in bytes, terminator included (String only)
  std::int16_t* indicator;  // outputs only; nullptr when the variable has none
};

inline HostVariable hostString(char* buffer, int length, std::int16_t* indicator = nullptr) {
  return HostVariable{HostType::String, buffer, length, indicator};
}

inline HostVariable hostInteger(std::int32_t* value, std::int16_t* indicator = nullptr) {
  return HostVariable{HostType::Integer, value, sizeof(std::int32_t), indicator};
}

// --- Status of the last statement ---------------------------------------------

constexpr std::int32_t kSqlOk = 0;
constexpr std::int32_t kSqlNotFound = kOraNoDataFound;
// A commit that reached some of the session's files and not the others.
constexpr std::int32_t kSqlCommitInDoubt = kOraTransactionInDoubt;
constexpr int kSqlMessageWidth = 71;  // 70 characters and the terminator

struct SqlStatus {
  std::int32_t code;
  char message[kSqlMessageWidth];
};

// --- Failure classes ------------------------------------------------------------

// A record-level failure concerns the statement alone (no row, several rows,
// NULL, a value the database rejects: a constraint, a date, a missing table
// or column): the run reports it and goes on. A session-level failure means
// the database can no longer be trusted for this run: the connection is
// gone, the disk or database is full, a file cannot be read or written, is
// read-only or corrupt, or a lock was not granted within the wait limit.
// The run then stops without another commit. The kinds of the catalogue
// (oracle_codes.h) decide, for every backend.
bool sqlIsSessionFailure(std::int32_t code);

// --- Stopping from a signal handler --------------------------------------------------

// Whether a signal handler asked the session in progress to stop
// (SqlSession::interruptFromSignal).
bool sqlInterruptRequested();

// --- Answers picked by the program ------------------------------------------------

// One row of a query as the database gave it: each column's text, or none
// for NULL.
using SqlRowValues = std::vector<std::optional<std::string>>;

// --- Session ------------------------------------------------------------------

class Backend;
struct ParsedStatement;
class StatementHandle;

// One session with the database: the backend it talks through, the status
// of its last call, the statements it has taken apart and the answers its
// callers keep for as long as it is open. Statements are held in handles
// (StatementHandle), found by the address the program hands over (its
// static texts) and by their text, as long as the session lives; each
// handle holds what the backend prepared for it while that backend lives.
class SqlSession {
 public:
  SqlSession();
  ~SqlSession();
  SqlSession(const SqlSession&) = delete;
  SqlSession& operator=(const SqlSession&) = delete;

  // Opens the session. The credentials go to the backend as they are; they
  // are never pasted into a text that is parsed again, and never shown.
  std::int32_t connect(const char* login, const char* password, const char* service);

  // Ends the session without a commit; uncommitted work is lost. The program
  // itself leaves this to the process end.
  void disconnect();

  // Answers a caller keeps only as long as the session that gave them (a
  // text asked once per session): one object of each type T, made with T's
  // default constructor at the first call and dropped when the session ends
  // or is opened again.
  template <class T>
  T& kept() {
    std::shared_ptr<void>& slot = kept_[std::type_index(typeid(T))];
    if (!slot) slot = std::make_shared<T>();
    return *static_cast<T*>(slot.get());
  }

  std::int32_t commit();

  // Makes `name` (as the program wrote it) the current schema, where
  // unqualified names are looked up: the program's "ALTER SESSION SET
  // CURRENT_SCHEMA=name", which a server that speaks Oracle's SQL is sent as
  // such and the others get as their own switch.
  std::int32_t setSchema(std::string_view name);

  // Takes the installation's lock for the program's runs, without waiting:
  // the database's own lock, which the server or the kernel lets go when the
  // process ends, however it ends, and which holds between hosts (a
  // PostgreSQL advisory lock of the database; for SQLite files, a lock on
  // the system schema's file outside the bytes SQLite locks). `systemSchema`
  // names the installation's system schema. NotOffered where the database
  // has no such lock (a server behind ODBC other than PostgreSQL).
  std::int32_t takeRunLock(const char* systemSchema, SqlRunLock& outcome);

  // Async-signal-safe: marks the session as stopping and asks the statement
  // in progress to end (PostgreSQL: a cancel request; SQLite: its lock waits
  // end at their next step). The statement then fails; the caller stops.
  void interruptFromSignal();

  // Dynamic SQL: PREPARE a statement text without host variables, then
  // EXECUTE the one prepared last. "ALTER SESSION SET CURRENT_SCHEMA=name"
  // switches the session's current schema.
  std::int32_t prepare(const char* statementText);
  std::int32_t execute();

  // Runs one statement at once: a single-row SELECT with INTO, or an INSERT,
  // UPDATE or DELETE. `variables` holds the outputs, then the inputs, in
  // placeholder order. Prepared once per session and reused.
  std::int32_t run(const char* statementText, const HostVariable* variables, int variableCount);

  // run() for an INSERT, UPDATE or DELETE once per set of host variables
  // (set s at variables[s * variableCount]), in order, stopping at the first
  // that fails. A backend may send them in one round trip; what each does
  // to the database, and the status of a failure, are those of run().
  // Returns how many succeeded; the status then describes the one that
  // failed, or success.
  int runEach(const char* statementText, const HostVariable* variables, int variableCount,
              int setCount);

  // runEach() for sets that go to more than one schema: before set s the
  // session switches to `switches[s]` (setSchema) where that is not empty.
  // A switch that fails ends the sets there as a failed set would, with
  // `switchFailed`; the status is then the switch's. The backend may send
  // the switches and the sets in one round trip.
  int runEachInSchemas(const char* statementText, const HostVariable* variables, int variableCount,
                       int setCount, const std::vector<std::string>& switches, bool& switchFailed);

  // run() for a single-row SELECT once per set of host variables, asked
  // together in one round trip where the backend can (PostgreSQL outside a
  // transaction). codes[s] is then what run() would have returned for set
  // s, its outputs filled as run() fills them; a code other than 0 or 1403
  // is to be asked again alone for its own message. Returns false, with
  // nothing run and codes untouched, where the backend cannot. The status
  // afterwards is success, or the failure of the last set that failed.
  bool runQueriesTogether(const char* statementText, const HostVariable* variables,
                          int variableCount, int setCount, std::int32_t* codes);
  // Whether runQueriesTogether can ever run anything on this session, so
  // that a caller may skip preparing sets for it.
  bool runsQueriesTogether() const;

  // Runs a query without INTO (`inputs` in placeholder order) and keeps up
  // to `maxRows` of its rows; a query with more sets `more`.
  std::int32_t queryRows(const char* statementText, const HostVariable* inputs, int inputCount,
                         int maxRows, std::vector<SqlRowValues>& rows, bool& more);

  // What a single-row SELECT with INTO into `outputs` does with these rows,
  // as if the database had found them: the status and the outputs as run()
  // sets them. For the program that asked for a superset of the rows once
  // and picks each statement's own rows by the statement's conditions.
  std::int32_t answerFromRows(const std::vector<SqlRowValues>& rows, const HostVariable* outputs,
                              int outputCount);

  // Records a statement the program refused before sending it (a schema
  // name that would change the statement, a text longer than its buffer),
  // so that the status describes what happened last. Returns `code`.
  std::int32_t refuse(std::int32_t code, const char* reason);

  // Records `kept`, the status of an earlier call, as the last one: for an
  // answer the program gives in place of a statement from what an earlier
  // statement met (a session failure met while asking ahead). Returns its
  // code.
  std::int32_t repeatStatus(const SqlStatus& kept);

  const SqlStatus& status() const { return status_; }
  // The message of the status as the database gave it, "ORA-nnnnn: " before
  // it, not cut; empty after a success.
  const std::string& wholeMessage() const { return wholeMessage_; }

 private:
  struct Caches;
  std::int32_t setStatus(std::int32_t code, const std::string& message);
  std::int32_t setStatus(std::int32_t code, const char* message);
  StatementHandle* runnable(const char* text);
  StatementHandle* parsed(const char* text, std::string& error);
  std::int32_t fetchInto(const std::vector<SqlRowValues>& rows, const HostVariable* outputs,
                         int count);

  SqlStatus status_{};
  std::string wholeMessage_;
  // The handles drop what the backend prepared before it goes
  // (disconnect, also at the end).
  std::unique_ptr<Caches> caches_;
  std::unique_ptr<Backend> backend_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> kept_;
};

// --- The process's session ----------------------------------------------------------

// The session of the process, for the signal handler and for tests and
// tools that need no other. The program hands its session to each pass.
SqlSession& sqlSession();

inline const SqlStatus& sqlStatus() {
  return sqlSession().status();
}
inline const std::string& sqlWholeMessage() {
  return sqlSession().wholeMessage();
}
inline std::int32_t sqlRefuse(std::int32_t code, const char* reason) {
  return sqlSession().refuse(code, reason);
}
inline std::int32_t sqlRepeatStatus(const SqlStatus& kept) {
  return sqlSession().repeatStatus(kept);
}
inline std::int32_t sqlConnect(const char* login, const char* password, const char* service) {
  return sqlSession().connect(login, password, service);
}
inline void sqlDisconnect() {
  sqlSession().disconnect();
}
inline std::int32_t sqlCommit() {
  return sqlSession().commit();
}
inline std::int32_t sqlTakeRunLock(const char* systemSchema, SqlRunLock& outcome) {
  return sqlSession().takeRunLock(systemSchema, outcome);
}
inline void sqlInterruptFromSignal() {
  sqlSession().interruptFromSignal();
}
inline std::int32_t sqlPrepare(const char* statementText) {
  return sqlSession().prepare(statementText);
}
inline std::int32_t sqlExecute() {
  return sqlSession().execute();
}
inline std::int32_t sqlRun(const char* statementText, const HostVariable* variables,
                           int variableCount) {
  return sqlSession().run(statementText, variables, variableCount);
}
inline int sqlRunEach(const char* statementText, const HostVariable* variables, int variableCount,
                      int setCount) {
  return sqlSession().runEach(statementText, variables, variableCount, setCount);
}
inline bool sqlRunQueriesTogether(const char* statementText, const HostVariable* variables,
                                  int variableCount, int setCount, std::int32_t* codes) {
  return sqlSession().runQueriesTogether(statementText, variables, variableCount, setCount, codes);
}
inline bool sqlRunsQueriesTogether() {
  return sqlSession().runsQueriesTogether();
}
inline std::int32_t sqlQueryRows(const char* statementText, const HostVariable* inputs,
                                 int inputCount, int maxRows, std::vector<SqlRowValues>& rows,
                                 bool& more) {
  return sqlSession().queryRows(statementText, inputs, inputCount, maxRows, rows, more);
}
inline std::int32_t sqlAnswerFromRows(const std::vector<SqlRowValues>& rows,
                                      const HostVariable* outputs, int outputCount) {
  return sqlSession().answerFromRows(rows, outputs, outputCount);
}

}  // namespace dralun
