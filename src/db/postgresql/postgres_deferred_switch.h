// Schema switches that wait for the next round trip.
//
// A switch checks that the schema exists and then sets the search path: a
// round trip of its own, for nearly every record when the records of
// several clients alternate. A schema the session has reached before is
// known to exist; switching back to it only changes the search path, and
// that command can travel in front of whatever the session sends next.
// (A schema dropped by someone else during the run is then noticed by the
// next statement, as a missing table, instead of by the switch.)
#pragma once

#include <set>
#include <string>

#include "db/postgresql/postgres_pipeline.h"

namespace dralun {

// Sets the search path to $1 (quoted): prepared once per session, at the
// connect, as the switches of a run are many (nearly one a record where the
// records of several clients alternate).
constexpr const char* kPgSetSearchPathName = "dralun_set_search_path";
constexpr const char* kPgSetSearchPath = "SELECT pg_catalog.set_config('search_path', $1, false)";

class PgDeferredSwitch {
 public:
  // Off (every switch checked and sent at once) under DRALUN_PLAIN_PATH=1.
  void enable(bool enabled) { enabled_ = enabled; }

  // Whether a switch to `schema` may wait: a switch to it succeeded before.
  bool mayDefer(const std::string& schema) const { return enabled_ && reached_.count(schema) != 0; }
  void noteReached(const std::string& schema) { reached_.insert(schema); }

  // The search path to set with the next round trip (`searchPath` quoted).
  void defer(const std::string& searchPath) { pending_ = searchPath; }
  // A search path set otherwise makes the waiting one pointless.
  void forget() { pending_.clear(); }

  // Puts the waiting command first into `pipeline`, in a sync segment of its
  // own; its index, or -1.
  int queue(PgPipeline& pipeline);

 private:
  bool enabled_ = false;
  std::set<std::string> reached_;
  std::string pending_;
};

}  // namespace dralun
