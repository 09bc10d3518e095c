// Several commands sent to the server in one round trip (libpq's pipeline
// mode), their results read back in order.
//
// A statement of the program is four or five commands on PostgreSQL (BEGIN,
// a savepoint, the statement, the savepoint's release); sent one by one they
// would cost a round trip each. When a command fails, the server skips the
// rest of the pipeline; their results say so (PGRES_PIPELINE_ABORTED).
#pragma once

#include <libpq-fe.h>

#include <memory>
#include <vector>

struct PgResultDeleter {
  void operator()(PGresult* result) const { PQclear(result); }
};
using PgResult = std::unique_ptr<PGresult, PgResultDeleter>;

class PgPipeline {
 public:
  // The connection must be in pipeline mode with nothing pending.
  explicit PgPipeline(PGconn* connection) : connection_(connection) {}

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

  // Sends everything and reads all results. False when the connection broke.
  bool run();

  // nullptr when the command never reached the server (see PQerrorMessage).
  const PGresult* result(int index) const;
  bool succeeded(int index) const;

 private:
  int add(bool sent);

  PGconn* connection_;
  std::vector<bool> sent_;
  std::vector<bool> isSync_;
  std::vector<PgResult> results_;
  bool sendFailed_ = false;
};
