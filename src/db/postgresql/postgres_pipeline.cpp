#include "db/postgresql/postgres_pipeline.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <climits>

namespace dralun {

namespace {

using Clock = std::chrono::steady_clock;

int count(const std::vector<const char*>& parameters) {
  return static_cast<int>(parameters.size());
}

// Milliseconds until `deadline` for poll(): -1 without a limit, 0 when past.
int pollTimeout(bool limited, Clock::time_point deadline) {
  if (!limited) return -1;
  // Rounded up, so that the wait never ends before the deadline.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
  return static_cast<int>(std::clamp<long long>(left.count(), 0, INT_MAX));
}

}  // namespace

// The limit counts from the last time the socket moved: a pipeline of many
// commands, or a statement waiting for a lock within lock_timeout, is no
// silence as long as the limit is longer than that wait.
bool pgAwaitResult(PGconn* connection, PgAnswerLimit limit) {
  const bool limited = limit.count() > 0;
  Clock::time_point deadline = Clock::now() + limit;
  for (;;) {
    const int unsent = PQflush(connection);
    // A result already read whole needs no read from the socket (which,
    // with nothing there, would be a system call in vain per result).
    if (unsent < 0 || !PQisBusy(connection)) return true;
    if (PQconsumeInput(connection) == 0 || !PQisBusy(connection)) return true;
    const int timeout = pollTimeout(limited, deadline);
    if (timeout == 0) return false;
    pollfd socket{PQsocket(connection), static_cast<short>(POLLIN | (unsent ? POLLOUT : 0)), 0};
    const int ready = poll(&socket, 1, timeout);
    if (ready < 0 && errno != EINTR) return true;
    if (ready > 0) deadline = Clock::now() + limit;
  }
}

PGresult* PgPipeline::nextResult() {
  if (timedOut_ || !pgAwaitResult(connection_, limit_)) {
    timedOut_ = true;
    return nullptr;
  }
  return PQgetResult(connection_);
}

int PgPipeline::add(bool sent) {
  // After one send failed the connection is in no state to take more.
  if (!sent) sendFailed_ = true;
  sent_.push_back(sent);
  isSync_.push_back(false);
  results_.emplace_back();
  return static_cast<int>(sent_.size()) - 1;
}

int PgPipeline::command(const char* sql) {
  return add(!sendFailed_ &&
             PQsendQueryParams(connection_, sql, 0, nullptr, nullptr, nullptr, nullptr, 0) == 1);
}

int PgPipeline::query(const char* sql, const std::vector<const char*>& parameters) {
  return add(!sendFailed_ && PQsendQueryParams(connection_, sql, count(parameters), nullptr,
                                               parameters.data(), nullptr, nullptr, 0) == 1);
}

int PgPipeline::prepare(const char* name, const char* sql, int parameterCount, const Oid* types) {
  // Parameter types are left to the server where it can infer them from
  // the columns and functions they meet; the values are sent as text.
  return add(!sendFailed_ && PQsendPrepare(connection_, name, sql, parameterCount, types) == 1);
}

int PgPipeline::executePrepared(const char* name, const std::vector<const char*>& parameters) {
  return add(!sendFailed_ && PQsendQueryPrepared(connection_, name, count(parameters),
                                                 parameters.data(), nullptr, nullptr, 0) == 1);
}

int PgPipeline::sync() {
  const int index = add(!sendFailed_ && PQpipelineSync(connection_) == 1);
  isSync_[static_cast<size_t>(index)] = true;
  return index;
}

bool PgPipeline::run() {
  if (PQpipelineSync(connection_) != 1) return false;
  for (size_t i = 0; i < sent_.size(); ++i) {
    if (!sent_[i]) continue;
    PGresult* first = nextResult();
    if (first == nullptr) return false;
    if (isSync_[i]) {
      const bool synced = PQresultStatus(first) == PGRES_PIPELINE_SYNC;
      PQclear(first);
      if (!synced) return false;
      continue;
    }
    if (PQresultStatus(first) == PGRES_PIPELINE_SYNC) {  // fewer results than commands
      PQclear(first);
      return false;
    }
    results_[i].reset(first);
    // Each command's results end with a null result.
    while (PGresult* more = nextResult()) PQclear(more);
    if (timedOut_ || PQstatus(connection_) == CONNECTION_BAD) return false;
  }
  PgResult sync(nextResult());
  return sync != nullptr && PQresultStatus(sync.get()) == PGRES_PIPELINE_SYNC;
}

const PGresult* PgPipeline::result(int index) const {
  return results_[static_cast<size_t>(index)].get();
}

bool PgPipeline::succeeded(int index) const {
  const PGresult* outcome = result(index);
  if (outcome == nullptr) return false;
  const ExecStatusType status = PQresultStatus(outcome);
  return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
}

}  // namespace dralun
