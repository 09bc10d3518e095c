// The insert pass: every sorted booking record inserted into its schema.
#pragma once

#include <cstdint>
#include <vector>

#include "batch/booking_record.h"
#include "batch/import_registry.h"
#include "batch/lookup_pass.h"
#include "batch/session_failure.h"
#include "log/run_log.h"

namespace dralun {

// Inserts every record with zero seconds, each in the schema its cost
// centre was looked up in (its client's, when it has one); a failed insert is
// printed, reported to the run log and committed with everything before it.
// A record whose lookups ran outside its schema fails with that switch's
// status. `lookups` is the state the lookup pass ended with; `registry`
// tells a rerun's duplicates stored by the earlier run. Stops at the first
// session-level failure, its record reported.
// A failed insert is logged through `runLog`, the run's record; its start
// (LogStz) is the date of a failed insert whose booking date is none
// (reportDateNumber).
SessionFailure insertBookings(std::vector<BookingRecord>& bookings, const char* functionName,
                              LookupState& lookups, const ImportRegistry& registry,
                              RunLogRecord& runLog);

// The date number yyyymmdd under which a failed insert is logged.
std::int32_t reportDateNumber(const char* bookingDate, const char* runStartStamp);

}  // namespace dralun
