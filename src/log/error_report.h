// The error report of a failed database statement.
//
// reportError takes the status of the statement that failed, writes it as a
// run log row and prints it. Nothing that goes wrong inside it is
// reported, and it never ends the run; it hands back the status of the run
// log write, so that its caller can tell whether the session still stands.
#pragma once

#include <cstdint>

#include "db/runtime.h"
#include "log/run_log.h"

namespace dralun {

// Writes `failure`, the status of the statement that failed, as a run log
// row and prints it. `runLog` is the run's record, filled by initRunLog at
// its start; the row's fields are set in it. The result is the status of
// the run log write.
// `failure` is a copy: the run log statements replace the runtime's status,
// which may be the very one handed in.
std::int32_t reportError(SqlSession& session, RunLogRecord& runLog, SqlStatus failure,
                         const char* tableText, const char* personnelNumber,
                         std::int32_t dateNumber, std::int32_t errorNumber,
                         const char* functionLabel);

// Removes trailing blanks, tabs and newlines in place; returns `text`.
char* trimTrailingBlanks(char* text);

}  // namespace dralun
