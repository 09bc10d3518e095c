#include "db/postgresql/postgres_pipeline.h"

namespace {

int count(const std::vector<const char*>& parameters) {
  return static_cast<int>(parameters.size());
}

}  // namespace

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
    PGresult* first = PQgetResult(connection_);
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
    while (PGresult* more = PQgetResult(connection_)) PQclear(more);
    if (PQstatus(connection_) == CONNECTION_BAD) return false;
  }
  PgResult sync(PQgetResult(connection_));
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
