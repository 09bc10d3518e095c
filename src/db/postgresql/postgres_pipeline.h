// Several commands sent to the server in one round trip (libpq's pipeline
// mode), their results read back in order.
//
// A statement of the program is four or five commands on PostgreSQL (BEGIN,
// a savepoint, the statement, the savepoint's release); sent one by one they
// would cost a round trip each. When a command fails, the server skips the
// rest of the pipeline; their results say so (PGRES_PIPELINE_ABORTED).
//
// The connection is non-blocking, and every wait for the server has a limit
// of the program's own: a server process that stops (a debugger, SIGSTOP, a
// hung host with a live kernel) keeps its TCP connection alive, and
// keepalives alone would let the program wait for ever.
#pragma once

#include <libpq-fe.h>

#include <chrono>
#include <memory>
#include <vector>

namespace dralun {

// How long the program waits while the server sends nothing; zero: no limit.
using PgAnswerLimit = std::chrono::milliseconds;

// Sends what libpq still holds and reads until a result is ready, so that
// PQgetResult will not block. False when the server sent nothing (and took
// nothing) for `limit`. A connection that broke counts as ready: PQgetResult
// then tells.
bool pgAwaitResult(PGconn* connection, PgAnswerLimit limit);

struct PgResultDeleter {
  void operator()(PGresult* result) const { PQclear(result); }
};
using PgResult = std::unique_ptr<PGresult, PgResultDeleter>;

class PgPipeline {
 public:
  // The connection must be in pipeline mode with nothing pending.
  PgPipeline(PGconn* connection, PgAnswerLimit limit) : connection_(connection), limit_(limit) {}

  // Each returns the command's index for result(). Parameters are text and
  // zero-terminated; nullptr is NULL.
  int command(const char* sql);
  int query(const char* sql, const std::vector<const char*>& parameters);
  // `types`: parameterCount type OIDs, 0 where the server infers the
  // type; nullptr: it infers all of them.
  int prepare(const char* name, const char* sql, int parameterCount, const Oid* types = nullptr);
  int executePrepared(const char* name, const std::vector<const char*>& parameters);

  // Ends the server's implicit transaction here: the commands after it run
  // even when one before it failed, and a failure after it undoes nothing
  // before it. Its index has no result.
  int sync();

  // Sends everything and reads all results. False when the connection broke
  // or the answer did not come within the limit.
  bool run();
  // run() gave up waiting: the connection may still be open, with answers
  // outstanding; nothing more can be sent on it.
  bool timedOut() const { return timedOut_; }

  // nullptr when the command never reached the server (see PQerrorMessage).
  const PGresult* result(int index) const;
  bool succeeded(int index) const;

 private:
  int add(bool sent);
  // PQgetResult, or nullptr once the answer is overdue.
  PGresult* nextResult();

  PGconn* connection_;
  PgAnswerLimit limit_;
  bool timedOut_ = false;
  std::vector<bool> sent_;
  std::vector<bool> isSync_;
  std::vector<PgResult> results_;
  bool sendFailed_ = false;
};

}  // namespace dralun
