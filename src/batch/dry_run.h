// A dry run of a booking file, for "dralun-ini check --source FILE": the file
// read by the import's own rules, every record looked up as the import looks
// it up (the same statements, answers and shortcuts), nothing written and
// nothing committed. What would keep a booking from being stored comes back
// as findings, at most a few lines of each kind, with the counts in a summary.
#pragma once

#include <string>
#include <vector>

#include "db/runtime.h"

namespace dralun {

struct DryRunFinding {
  enum class Kind { Ok, Fail, Warn, Note };
  Kind kind;
  std::string check;
  std::string problem;
  std::string toDo;
};

// The session must be connected and set to `connectSchema`, as the import's
// is when it starts reading.
std::vector<DryRunFinding> dryRunBookingFile(SqlSession& session, const char* path,
                                             const std::string& connectSchema);

}  // namespace dralun
