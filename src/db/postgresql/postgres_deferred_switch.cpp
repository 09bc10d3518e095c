#include "db/postgresql/postgres_deferred_switch.h"

namespace dralun {

// The switch ends its own implicit transaction: otherwise a statement
// behind it that fails outside a transaction would undo it on the server,
// and the session would go on in another client's schema than it believes.
// (Inside a transaction it stands before the statement's savepoint.)
int PgDeferredSwitch::queue(PgPipeline& pipeline) {
  if (pending_.empty()) return -1;
  const int index = pipeline.executePrepared(kPgSetSearchPathName, {pending_.c_str()});
  pipeline.sync();
  pending_.clear();
  return index;
}

}  // namespace dralun
