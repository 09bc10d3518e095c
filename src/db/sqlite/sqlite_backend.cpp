#include "db/sqlite/sqlite_backend.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "db/date_inputs.h"
#include "db/plain_path.h"
#include "db/schema_name.h"
#include "db/sqlite/sqlite_dialect.h"
#include "db/sqlite/sqlite_errors.h"
#include "db/sqlite/sqlite_functions.h"
#include "db/sqlite/sqlite_service.h"

namespace dralun {

namespace {

// Queries outside a transaction share one read transaction, up to this many
// (write-ahead-log files only, where a reader blocks no writer): opening and
// closing one per query costs more than the query. Data committed by others
// meanwhile is seen from the next batch on.
constexpr int kReadBatchStatements = 1000;

const SqlResult kOk{0, ""};

struct DatabaseCloser {
  void operator()(sqlite3* database) const { sqlite3_close_v2(database); }
};
using Database = std::unique_ptr<sqlite3, DatabaseCloser>;

struct StatementFinalizer {
  void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

// One schema file and the connection that owns it. Closing the connection
// rolls back whatever it has not committed.
struct SchemaConnection {
  Database database;  // declared first, so that it is closed last
  std::string schema;
  SqliteFunctionError functionError;
  // SQLite rolled back the open transaction by itself; the next commit says so.
  bool transactionLost = false;
  bool walMode = false;
  // The open transaction only reads: it holds no work of the run.
  bool inReadBatch = false;
  int readBatchStatements = 0;

  sqlite3* handle() const { return database.get(); }
  bool inTransaction() const { return sqlite3_get_autocommit(handle()) == 0; }
  bool holdsWork() const { return inTransaction() && !inReadBatch; }
};

// What the backend keeps for one statement, in its handle: the statement
// prepared on each schema's connection (the connections live as long as
// the backend), its date-input forms, and the schemas its tables name.
struct SqliteStatement : BackendStatement {
  std::unordered_map<const SchemaConnection*, Statement> prepared;
  // The statement in its date-input form (date_inputs.h); a null handle
  // when it has none.
  struct DateForm {
    Statement handle;
    std::vector<DateInput> dates;
  };
  std::unordered_map<const SchemaConnection*, DateForm> dateForms;
  std::optional<std::vector<std::optional<std::string>>> tableSchemas;
};

// The time the whole session may spend waiting for locks that other
// programs hold on its files, shared by the connections of all of them: a
// file someone keeps locked costs the wait once in a run, not once for
// every record. Once it is used up, a lock that is not free fails at once.
class LockWaitBudget {
 public:
  explicit LockWaitBudget(int milliseconds = 0)
      : remaining_(std::chrono::milliseconds(milliseconds)) {}

  void watch(sqlite3* database) { sqlite3_busy_handler(database, &LockWaitBudget::onBusy, this); }

 private:
  // SQLite asks before each new try for a lock that is not free; 0 gives up
  // (SQLITE_BUSY). Short steps first, so that a commit about to end costs
  // little.
  static int onBusy(void* budget, int attempt) {
    static const int kStepsMilliseconds[] = {1, 2, 5, 10, 15, 20, 25, 25, 25, 50, 50, 100};
    constexpr int kSteps = sizeof kStepsMilliseconds / sizeof kStepsMilliseconds[0];
    auto& self = *static_cast<LockWaitBudget*>(budget);
    if (self.remaining_ <= Clock::duration::zero() || interruptRequested()) return 0;
    const Clock::duration step =
        std::chrono::milliseconds(kStepsMilliseconds[std::min(attempt, kSteps - 1)]);
    const Clock::time_point start = Clock::now();
    std::this_thread::sleep_for(std::min(step, self.remaining_));
    self.remaining_ -= Clock::now() - start;
    return 1;
  }

  using Clock = std::chrono::steady_clock;
  Clock::duration remaining_;
};

// Ends a read batch; a read transaction's end writes nothing and loses nothing.
void endReadBatch(SchemaConnection& connection) {
  if (!connection.inReadBatch) return;
  connection.inReadBatch = false;
  if (!connection.inTransaction()) return;
  if (sqlite3_exec(connection.handle(), "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
    sqlite3_exec(connection.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
  }
}

// Opens a read batch for a query outside a transaction, when it pays.
void beginReadBatch(SchemaConnection& connection) {
  if (!connection.walMode || connection.inTransaction()) return;
  if (sqlite3_exec(connection.handle(), "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK) return;
  connection.inReadBatch = true;
  connection.readBatchStatements = 0;
}

// After a query in a read batch: the batch ends after its last statement, or
// when SQLite ended it already.
void countReadBatch(SchemaConnection& connection) {
  if (!connection.inReadBatch) return;
  if (!connection.inTransaction()) {
    connection.inReadBatch = false;
  } else if (++connection.readBatchStatements >= kReadBatchStatements) {
    endReadBatch(connection);
  }
}

bool isDirectory(const std::string& path) {
  struct stat info {};
  return !path.empty() && stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Whether the file of `schema` can be handed to SQLite: a plain file at
// `path`. When there is none, `missing` is set and the message says so;
// the caller knows whether that is a schema or a table that does not exist.
SqlResult checkSchemaFile(const std::string& schema, const std::string& path, bool& missing) {
  missing = false;
  const std::string file = schema + ".db";
  struct stat info {};
  // Nothing but a plain SQL name may reach a file path.
  if (!isPlainSqlName(schema)) {
    missing = true;
  } else if (stat(path.c_str(), &info) != 0) {
    const int error = errno;
    if (error != ENOENT && error != ENOTDIR) {
      return {oracleCodeForSqlite(SQLITE_CANTOPEN, "", error),
              "cannot reach " + file + ": " + std::strerror(error)};
    }
    missing = true;
  } else if (!S_ISREG(info.st_mode)) {
    return {kOraDataFileLocked, file + " is not a regular file"};
  } else {
    return {0, ""};
  }
  return {kOraUserNotFound, "no file " + file};
}

// The failure of the last call on `database`: SQLite's message, and where
// a file could not be opened, read or written, the system's reason too.
SqlResult failureOfCall(sqlite3* database) {
  const int code = sqlite3_extended_errcode(database);
  const int systemErrno = isFileFailure(code) ? sqlite3_system_errno(database) : 0;
  std::string message = sqlite3_errmsg(database);
  if (systemErrno != 0) message += std::string(": ") + std::strerror(systemErrno);
  // SQLite's message alone points at the file, whose mode may be fine.
  if (code == SQLITE_READONLY_DIRECTORY) message += " (directory read-only)";
  return {oracleCodeForSqlite(code, message, systemErrno), message};
}

// The first read of a file fails. A write-ahead-log file that SQLite could
// open only for reading (a read-only file system, say) then fails as a file
// SQLite cannot open, for want of the -shm file it cannot make: that is a
// read-only database, not a missing one.
SqlResult firstReadFailure(sqlite3* database, const std::string& path) {
  SqlResult failure = failureOfCall(database);
  const bool cannotOpen = (sqlite3_extended_errcode(database) & 0xff) == SQLITE_CANTOPEN;
  if (!cannotOpen || sqlite3_db_readonly(database, "main") != 1) return failure;
  struct statvfs fileSystem {};
  const bool readOnlyFileSystem =
      statvfs(path.c_str(), &fileSystem) == 0 && (fileSystem.f_flag & ST_RDONLY) != 0;
  return {kOraReadOnly, std::string(sqlite3_errmsg(database)) + ": " +
                            (readOnlyFileSystem ? std::strerror(EROFS) : "opened read-only")};
}

SqlResult tableNotFound(const std::string& reason) {
  return {kOraTableNotFound, "table or view does not exist: " + reason};
}

// The failure of the last call on the connection. `hadTransaction`: whether
// a transaction was open before it, to tell when SQLite has rolled it back.
SqlResult failureOf(SchemaConnection& connection, bool hadTransaction) {
  SqlResult result;
  const int resultCode = sqlite3_extended_errcode(connection.handle());
  if ((resultCode & 0xff) == SQLITE_ERROR && connection.functionError.code != 0) {
    result.code = connection.functionError.code;
    result.message = connection.functionError.message;
  } else {
    result = failureOfCall(connection.handle());
  }
  // After a full disk, a RAISE(ROLLBACK) and the like, SQLite has undone the
  // whole transaction, not just the statement: never let that pass silently.
  if (hadTransaction && !connection.inTransaction()) {
    connection.transactionLost = true;
    result.message = "transaction rolled back: " + result.message;
  }
  return result;
}

SqlResult execute(SchemaConnection& connection, const char* sql) {
  const bool hadTransaction = connection.holdsWork();
  connection.functionError.code = 0;
  if (sqlite3_exec(connection.handle(), sql, nullptr, nullptr, nullptr) == SQLITE_OK) return kOk;
  return failureOf(connection, hadTransaction);
}

SqlRow fetchRow(sqlite3_stmt* statement, int columns) {
  SqlRow row(static_cast<size_t>(columns));
  for (int i = 0; i < columns; ++i) {
    if (sqlite3_column_type(statement, i) == SQLITE_NULL) continue;
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, i));
    row[static_cast<size_t>(i)].emplace(text,
                                        static_cast<size_t>(sqlite3_column_bytes(statement, i)));
  }
  return row;
}

// The host buffers outlive the statement's run, which alone reads them;
// the bindings are cleared after it.
int bindInputs(sqlite3_stmt* statement, const std::vector<InputValue>& inputs) {
  for (size_t i = 0; i < inputs.size(); ++i) {
    const int index = static_cast<int>(i) + 1;
    const InputValue& input = inputs[i];
    int rc = SQLITE_OK;
    switch (input.kind) {
      case InputValue::Kind::Text:
        rc = sqlite3_bind_text(statement, index, input.text.data(),
                               static_cast<int>(input.text.size()), SQLITE_STATIC);
        break;
      case InputValue::Kind::Integer:
        rc = sqlite3_bind_int(statement, index, input.integer);
        break;
      case InputValue::Kind::Null:
        rc = sqlite3_bind_null(statement, index);
        break;
    }
    if (rc != SQLITE_OK) return rc;
  }
  return SQLITE_OK;
}

// The lock that keeps a second run off the installation: an open file
// description lock (fcntl F_OFD_SETLK) on one byte of the system schema's
// file. SQLite's own locks on that file are POSIX locks on the bytes from
// 1 GiB on (the pending, reserved and shared bytes, 512 in all); the byte
// here lies in the same page, which never holds data, beyond them, so it
// meets none of SQLite's locks and SQLite's closing of its own descriptors
// cannot drop it. It goes the way SQLite's own locks go: the kernel drops it
// when the process ends, and on a shared directory the file system's lock
// service carries it to other hosts exactly as it carries the locks that
// keep the database files consistent there. No file is made for it.
class RunLockFile {
 public:
  RunLockFile() = default;
  RunLockFile(const RunLockFile&) = delete;
  RunLockFile& operator=(const RunLockFile&) = delete;
  ~RunLockFile() {
    if (descriptor_ >= 0) close(descriptor_);
  }

  SqlResult take(const std::string& path, SqlRunLock& outcome) {
    outcome = SqlRunLock::HeldByAnother;
    if (descriptor_ < 0) descriptor_ = open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (descriptor_ < 0) {
      const int error = errno;
      // A system schema the run may only read keeps no run out, as before:
      // it cannot record the run's import either.
      if (error == EACCES || error == EROFS) {
        outcome = SqlRunLock::NotOffered;
        return kOk;
      }
      return {oracleCodeForSqlite(SQLITE_CANTOPEN, "", error),
              "cannot lock " + path + ": " + std::strerror(error)};
    }
    struct flock byte {};
    byte.l_type = F_WRLCK;
    byte.l_whence = SEEK_SET;
    byte.l_start = kRunLockByte;
    byte.l_len = 1;
    if (fcntl(descriptor_, F_OFD_SETLK, &byte) == 0) {
      outcome = SqlRunLock::Taken;
      return kOk;
    }
    const int error = errno;
    if (error == EAGAIN || error == EACCES) return kOk;
    return {oracleCodeForSqlite(SQLITE_IOERR_LOCK, "", error),
            "cannot lock " + path + ": " + std::strerror(error)};
  }

 private:
  static constexpr off_t kRunLockByte = 0x40000000 + 0x800;
  int descriptor_ = -1;
};

class SqliteBackend : public Backend {
 public:
  SqlResult connect(const char* login, const char* password, const char* service) override;
  SqlResult setCurrentSchema(std::string_view name) override;
  SqlResult commit() override;
  SqlResult takeRunLock(std::string_view systemSchema, SqlRunLock& outcome) override;
  void endReadSnapshots() override;
  SqlResult run(StatementHandle& statement, const std::vector<InputValue>& inputs, int maxRows,
                std::vector<SqlRow>& rows) override;

 private:
  std::string schemaPath(const std::string& schema) const;
  SqlResult openSchema(const std::string& schema, SchemaConnection*& connection, bool& missing);
  const std::string& targetSchema(const ParsedStatement& statement, SqliteStatement& kept);
  SqlResult prepared(SchemaConnection& connection, const ParsedStatement& statement,
                     SqliteStatement& kept, sqlite3_stmt*& handle);
  SqlResult step(SchemaConnection& connection, sqlite3_stmt* handle, int maxRows,
                 std::vector<SqlRow>& rows);
  // The statement's date-input form with its inputs converted, or the
  // statement as written (`handle` unchanged) when it has none or a
  // conversion fails.
  const std::vector<InputValue>& dateInputs(SchemaConnection& connection,
                                            const ParsedStatement& statement, SqliteStatement& kept,
                                            const std::vector<InputValue>& inputs,
                                            sqlite3_stmt*& handle);
  bool plainPath_ = false;
  std::vector<std::string> dateTexts_;
  std::vector<InputValue> convertedInputs_;
  SqlResult prepareCommit(SchemaConnection& connection);
  void rollBackAll();

  std::string directory_;
  std::string currentSchema_;
  RunLockFile runLock_;
  LockWaitBudget lockWaits_;  // declared before the connections, which use it
  // Ordered by name, so that commits always run in the same order.
  std::map<std::string, std::unique_ptr<SchemaConnection>> connections_;
};

SqlResult SqliteBackend::connect(const char*, const char*, const char* service) {
  // LOGIN and PASS are not kept: the files' permissions guard the data.
  SqliteService parsed;
  std::string reason;
  if (!parseSqliteService(service, parsed, reason)) return {kOraUnknownService, reason};
  if (!isDirectory(parsed.directory)) {
    return {kOraUnknownService, "TNS:could not resolve the connect identifier specified"};
  }
  directory_ = parsed.directory;
  lockWaits_ = LockWaitBudget(parsed.busyTimeoutMilliseconds);
  plainPath_ = sqlPlainPathForced();
  return kOk;
}

std::string SqliteBackend::schemaPath(const std::string& schema) const {
  return directory_ + "/" + schema + ".db";
}

// The connection of the schema's file, opened on first use. A file that is
// not there sets `missing`, and the caller says what does not exist; any
// other failure comes back with the Oracle number of its cause.
SqlResult SqliteBackend::openSchema(const std::string& schema, SchemaConnection*& connection,
                                    bool& missing) {
  missing = false;
  auto found = connections_.find(schema);
  if (found != connections_.end()) {
    connection = found->second.get();
    return kOk;
  }
  const std::string path = schemaPath(schema);
  const SqlResult checked = checkSchemaFile(schema, path, missing);
  if (checked.code != 0) return checked;
  auto opened = std::make_unique<SchemaConnection>();
  opened->schema = schema;
  sqlite3* raw = nullptr;
  // Without SQLITE_OPEN_CREATE: a schema file that is not there stays so. A
  // file the program may only read opens read-only; writing it fails then.
  const int rc = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr);
  opened->database.reset(raw);
  if (raw == nullptr) return {oracleCodeForSqlite(rc, ""), sqlite3_errstr(rc)};
  if (rc != SQLITE_OK) return failureOfCall(raw);
  sqlite3_extended_result_codes(raw, 1);
  lockWaits_.watch(raw);
  // Opening reads nothing; the first read tells whether it is a database
  // (and, for a write-ahead-log file, whether its companions can be made).
  // A commit must be on disk when it returns, whatever the library's default
  // for write-ahead-log files.
  if (sqlite3_exec(raw, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr) !=
      SQLITE_OK) {
    return firstReadFailure(raw, path);
  }
  if (sqlite3_exec(raw, "PRAGMA synchronous = FULL", nullptr, nullptr, nullptr) != SQLITE_OK ||
      registerOracleFunctions(raw, &opened->functionError) != SQLITE_OK) {
    return failureOfCall(raw);
  }
  sqlite3_stmt* mode = nullptr;
  if (sqlite3_prepare_v2(raw, "PRAGMA journal_mode", -1, &mode, nullptr) == SQLITE_OK &&
      sqlite3_step(mode) == SQLITE_ROW) {
    const unsigned char* name = sqlite3_column_text(mode, 0);
    opened->walMode =
        name != nullptr && std::strcmp(reinterpret_cast<const char*>(name), "wal") == 0;
  }
  sqlite3_finalize(mode);
  connection = opened.get();
  connections_.emplace(schema, std::move(opened));
  return kOk;
}

SqlResult SqliteBackend::setCurrentSchema(std::string_view name) {
  const std::string schema = sqliteSchemaName(name);
  SchemaConnection* connection = nullptr;
  bool missing = false;
  const SqlResult opened = openSchema(schema, connection, missing);
  if (missing) return {kOraUserNotFound, "user does not exist: " + opened.message};
  if (opened.code != 0) return opened;
  currentSchema_ = schema;
  return kOk;
}

// The schema whose connection runs the statement: the one schema that all
// its table references name, or else the current schema.
const std::string& SqliteBackend::targetSchema(const ParsedStatement& statement,
                                               SqliteStatement& kept) {
  if (!kept.tableSchemas) kept.tableSchemas = sqliteTableSchemas(statement);
  const std::vector<std::optional<std::string>>& schemas = *kept.tableSchemas;
  if (schemas.empty() || !schemas[0]) return currentSchema_;
  for (const std::optional<std::string>& schema : schemas) {
    if (schema != schemas[0]) return currentSchema_;
  }
  return *schemas[0];
}

SqlResult SqliteBackend::prepared(SchemaConnection& connection, const ParsedStatement& statement,
                                  SqliteStatement& kept, sqlite3_stmt*& handle) {
  auto found = kept.prepared.find(&connection);
  if (found != kept.prepared.end()) {
    handle = found->second.get();
    return kOk;
  }
  const std::string sql = sqliteStatementSql(statement, connection.schema);
  sqlite3_stmt* raw = nullptr;
  connection.functionError.code = 0;
  // The runtime has refused an empty text and a second statement.
  const int rc = sqlite3_prepare_v3(connection.handle(), sql.c_str(), static_cast<int>(sql.size()),
                                    SQLITE_PREPARE_PERSISTENT, &raw, nullptr);
  if (rc != SQLITE_OK) return failureOf(connection, false);
  if (raw == nullptr) return {kOraInvalidCharacter, "invalid character"};
  Statement prepared(raw);
  if (statement.isQuery && sqlite3_column_count(raw) < statement.outputCount) {
    return {kOraVariableNotInSelectList, "variable not in select list"};
  }
  handle = raw;
  kept.prepared.emplace(&connection, std::move(prepared));
  return kOk;
}

SqlResult SqliteBackend::step(SchemaConnection& connection, sqlite3_stmt* handle, int maxRows,
                              std::vector<SqlRow>& rows) {
  const bool hadTransaction = connection.holdsWork();
  const bool readOnly = sqlite3_stmt_readonly(handle) != 0;
  connection.functionError.code = 0;
  int rc;
  while ((rc = sqlite3_step(handle)) == SQLITE_ROW) {
    if (rows.size() < static_cast<size_t>(maxRows)) {
      rows.push_back(fetchRow(handle, sqlite3_column_count(handle)));
    } else if (readOnly) {
      rc = SQLITE_DONE;  // a query's further rows are not wanted
      break;
    }
  }
  if (rc == SQLITE_DONE) return kOk;
  rows.clear();
  return failureOf(connection, hadTransaction);
}

SqlResult SqliteBackend::run(StatementHandle& statementHandle,
                             const std::vector<InputValue>& inputs, int maxRows,
                             std::vector<SqlRow>& rows) {
  rows.clear();
  const ParsedStatement& statement = statementHandle.parsed();
  SqliteStatement& kept = statementHandle.backendState<SqliteStatement>();
  const std::string& schema = targetSchema(statement, kept);
  if (schema.empty()) return {kOraTableNotFound, "table or view does not exist: no schema set"};
  SchemaConnection* connection = nullptr;
  bool missing = false;
  const SqlResult opened = openSchema(schema, connection, missing);
  if (missing) return tableNotFound(opened.message);
  if (opened.code != 0) return opened;
  sqlite3_stmt* handle = nullptr;
  const SqlResult preparedResult = prepared(*connection, statement, kept, handle);
  if (preparedResult.code != 0) return preparedResult;

  const std::vector<InputValue>& bound = dateInputs(*connection, statement, kept, inputs, handle);
  // A query alone opens no transaction that outlives its read batch: it
  // would hold its file's read lock, and keep every other program from
  // committing to it, until our commit.
  const bool readOnly = sqlite3_stmt_readonly(handle) != 0;
  if (!readOnly) {
    endReadBatch(*connection);
    if (!connection->inTransaction()) {
      const SqlResult begun = execute(*connection, "BEGIN");
      if (begun.code != 0) return begun;
    }
  } else if (!plainPath_) {
    beginReadBatch(*connection);
  }
  SqlResult result;
  if (bindInputs(handle, bound) != SQLITE_OK) {
    result = failureOf(*connection, connection->holdsWork());
  } else {
    result = step(*connection, handle, maxRows, rows);
  }
  // Resetting ends the statement, and with it a query's read lock.
  sqlite3_reset(handle);
  sqlite3_clear_bindings(handle);
  if (readOnly) countReadBatch(*connection);
  return result;
}

// SQLite commits each file on its own. So that a commit keeps the work on
// all files or on none, every file with work first writes it out to its
// journal or log, taking the locks its commit needs: a full disk, an I/O
// error or a lock not granted in time then fails before any file has
// committed, and the work on every file is rolled back. What can still fail
// after that is the commit's last write or sync; when it fails on one file
// after others committed, the result says so (in doubt), and the files
// after it are rolled back.
SqlResult SqliteBackend::commit() {
  for (auto& entry : connections_) endReadBatch(*entry.second);
  for (auto& entry : connections_) {
    const SqlResult prepared = prepareCommit(*entry.second);
    if (prepared.code != 0) {
      rollBackAll();
      return prepared;
    }
  }
  bool someCommitted = false;
  for (auto& entry : connections_) {
    SchemaConnection& connection = *entry.second;
    if (!connection.inTransaction()) continue;
    const SqlResult result = execute(connection, "COMMIT");
    if (result.code == 0) {
      someCommitted = true;
      continue;
    }
    rollBackAll();
    if (!someCommitted) return result;
    return {kOraTransactionInDoubt, "commit stopped at " + connection.schema +
                                        ", earlier files kept it: " + result.message};
  }
  return kOk;
}

SqlResult SqliteBackend::prepareCommit(SchemaConnection& connection) {
  if (connection.transactionLost) {
    connection.transactionLost = false;
    return {kOraTransactionRolledBack,
            "transaction rolled back: earlier work on " + connection.schema + " was lost"};
  }
  if (!connection.inTransaction()) return kOk;
  const int rc = sqlite3_db_cacheflush(connection.handle());
  if (rc == SQLITE_OK) return kOk;
  // The flush leaves the connection's error as it was: its own result says
  // what failed, and the file its last system error.
  int systemErrno = 0;
  if (isFileFailure(rc)) {
    sqlite3_file_control(connection.handle(), "main", SQLITE_FCNTL_LAST_ERRNO, &systemErrno);
  }
  std::string message = sqlite3_errstr(rc);
  if (systemErrno != 0) message += std::string(": ") + std::strerror(systemErrno);
  return {oracleCodeForSqlite(rc, message, systemErrno), message};
}

void SqliteBackend::rollBackAll() {
  for (auto& entry : connections_) {
    SchemaConnection& connection = *entry.second;
    connection.transactionLost = false;
    if (connection.inTransaction()) {
      sqlite3_exec(connection.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
    }
  }
}

const std::vector<InputValue>& SqliteBackend::dateInputs(SchemaConnection& connection,
                                                         const ParsedStatement& statement,
                                                         SqliteStatement& kept,
                                                         const std::vector<InputValue>& inputs,
                                                         sqlite3_stmt*& handle) {
  if (plainPath_) return inputs;
  auto found = kept.dateForms.find(&connection);
  if (found == kept.dateForms.end()) {
    SqliteStatement::DateForm form;
    std::string sql;
    const auto parameter = [](DateInput&, int number) { return "?" + std::to_string(number); };
    if (dateInputForm(sqliteStatementSql(statement, connection.schema), '?', statement.inputCount,
                      parameter, sql, form.dates)) {
      sqlite3_stmt* raw = nullptr;
      if (sqlite3_prepare_v3(connection.handle(), sql.c_str(), static_cast<int>(sql.size()),
                             SQLITE_PREPARE_PERSISTENT, &raw, nullptr) == SQLITE_OK) {
        form.handle.reset(raw);
      }
    }
    found = kept.dateForms.emplace(&connection, std::move(form)).first;
  }
  const SqliteStatement::DateForm& form = found->second;
  if (!form.handle) return inputs;
  std::tm now{};
  const std::time_t clock = std::time(nullptr);
  if (localtime_r(&clock, &now) == nullptr) return inputs;
  if (!convertDateInputs(inputs, form.dates, now, dateTexts_, convertedInputs_)) return inputs;
  handle = form.handle.get();
  return convertedInputs_;
}

SqlResult SqliteBackend::takeRunLock(std::string_view systemSchema, SqlRunLock& outcome) {
  const std::string schema = sqliteSchemaName(systemSchema);
  bool missing = false;
  const SqlResult checked = checkSchemaFile(schema, schemaPath(schema), missing);
  // Without the file the run has no installation to keep: its lookups say so.
  if (missing) {
    outcome = SqlRunLock::NotOffered;
    return kOk;
  }
  if (checked.code != 0) return checked;
  return runLock_.take(schemaPath(schema), outcome);
}

void SqliteBackend::endReadSnapshots() {
  for (auto& entry : connections_) endReadBatch(*entry.second);
}

}  // namespace

std::unique_ptr<Backend> makeSqliteBackend() {
  return std::make_unique<SqliteBackend>();
}

}  // namespace dralun
