#include "db/postgresql/postgres_deferred_switch.h"

namespace {

const char kSetSearchPath[] = "SELECT pg_catalog.set_config('search_path', $1, false)";

}  // namespace

int PgDeferredSwitch::queue(PgPipeline& pipeline) {
  if (pending_.empty()) return -1;
  const int index = pipeline.query(kSetSearchPath, {pending_.c_str()});
  pending_.clear();
  return index;
}
