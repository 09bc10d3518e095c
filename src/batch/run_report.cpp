/*
 * Gathers what happens in a run as counters and record lists, and turns them into one JSON
 * document when finish is called. The constructor fixes whether a report is wanted; without one
 * the counters still run, but no text or list is stored. For the same record, noteLookupFailure
 * has to come before noteInsert, which takes the failed lookup's name from what the former kept.
 * Memory running out inside a hook is caught there, so the run goes on with a less complete
 * report.
 */
#include "batch/run_report.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "settings/settings_file_write.h"

namespace dralun {

namespace {

// Local time with its offset from UTC, as ISO 8601 has it.
std::string now() {
  const std::time_t seconds = std::time(nullptr);
  std::tm local{};
  localtime_r(&seconds, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S%z", &local);
  std::string stamp = text;
  // strftime's %z gives the offset without a colon; putting one before the last two digits turns
  // +0200 into +02:00.
  if (stamp.size() >= 5) stamp.insert(stamp.size() - 2, ":");
  return stamp;
}

// The program's texts are single-byte Windows Latin-1: bytes from 0x80 on are
// written as the Latin-1 characters, so the document stays valid JSON.
std::string jsonString(const std::string& text) {
  std::string json = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte == '"' || byte == '\\') {
      json += '\\';
      json += c;
    } else if (byte < 0x20 || byte >= 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04X", byte);
      json += escaped;
    } else {
      json += c;
    }
  }
  return json + "\"";
}

// JSON allows no comma after an object's final member, so the final count has to pass last as
// true.
std::string jsonCount(const char* name, std::size_t value, bool last = false) {
  return std::string("    \"") + name + "\": " + std::to_string(value) + (last ? "\n" : ",\n");
}

// A new file beside the old one, synced, then renamed over it: a reader sees
// the old report or the new one, never a part. The run prints nothing about
// its report, so the messages of a failure go nowhere.
void writeReportFile(const std::string& path, const std::string& text) {
  // Without a sink for the messages no report is written, which keeps them off the console.
  std::FILE* discard = std::fopen("/dev/null", "w");
  if (discard == nullptr) return;
  replaceFileChecked(
      path, text, [](const std::string&) { return true; }, discard);
  std::fclose(discard);
}

}  // namespace

// The names stand in the order of the LookupFailure enumerators, as do the lookupFailures_ indexes
// in document(). A new enumerator needs a name here, a larger counter array and its own count
// line. The literals live as long as the program, so FailedRecord can keep the bare pointer.
const char* lookupFailureName(LookupFailure failure) {
  static const char* const names[] = {"person", "clientSchema", "schemaSwitch", "costCentre"};
  return names[static_cast<int>(failure)];
}

std::string RunReport::document(int exitCode) {
  std::string json = "{\n";
  json += "  \"program\": \"dralun\",\n";
  json += "  \"start\": " + jsonString(start_) + ",\n";
  json += "  \"end\": " + jsonString(now()) + ",\n";
  json += "  \"exitCode\": " + std::to_string(exitCode) + ",\n";
  json +=
      "  \"stopReason\": " + (stopReason_.empty() ? std::string("null") : jsonString(stopReason_)) +
      ",\n";
  json += "  \"settingsFile\": " + jsonString(settingsFile_) + ",\n";
  json += "  \"sourceFile\": " + jsonString(sourceFile_) + ",\n";
  json += "  \"parameterFile\": " + jsonString(parameterFile_) + ",\n";
  json += "  \"counts\": {\n";
  json += jsonCount("recordsRead", recordsRead_);
  json += jsonCount("incompleteRecordsDropped", incompleteRecords_);
  json += jsonCount("personNotFound", lookupFailures_[0]);
  json += jsonCount("clientSchemaNotFound", lookupFailures_[1]);
  json += jsonCount("schemaSwitchFailed", lookupFailures_[2]);
  json += jsonCount("costCentreNotFound", lookupFailures_[3]);
  json += jsonCount("bookingsInserted", bookingsInserted_);
  json += jsonCount("insertsFailed", insertsFailed_);
  json += "    \"insertsFailedByStatus\": {";
  bool first = true;
  // JSON member names must be strings, hence the quoted status: three failures with status 1 and
  // two with 1400 give {"1": 3, "1400": 2}. The map yields them in ascending order.
  for (const auto& [status, count] : insertsFailedByStatus_) {
    json += (first ? "" : ", ") + jsonString(std::to_string(status)) + ": " + std::to_string(count);
    first = false;
  }
  json += "},\n";
  json += jsonCount("storedByEarlierRun", storedByEarlierRun_);
  json += jsonCount("runLogRowsWritten", runLogRows_);
  json += jsonCount("runLogRowsFailed", runLogRowsFailed_);
  json += jsonCount("parameterFileLines", parameterLines_);
  json += jsonCount("commits", commits_);
  json += jsonCount("commitsFailed", commitsFailed_, true);
  json += "  },\n";
  // False covers both lists below and the lookup names inside the first, since a failed allocation
  // for any of them clears the flag.
  json += std::string("  \"failedRecordsComplete\": ") +
          (failedRecordsComplete_ ? "true" : "false") + ",\n";
  json += "  \"failedRecords\": [";
  first = true;
  for (const FailedRecord& record : failedRecords_) {
    json += first ? "\n" : ",\n";
    first = false;
    json += "    {\"record\": " + std::to_string(record.recordNumber) +
            ", \"badge\": " + jsonString(record.badge) + ", \"date\": " + jsonString(record.date) +
            ", \"time\": " + jsonString(record.time) +
            ", \"status\": " + std::to_string(record.status) + ", \"lookupFailure\": " +
            (record.lookupFailure != nullptr ? jsonString(record.lookupFailure) : "null") + "}";
  }
  // If first is still true, no record was written and the array closes on the same line as [].
  json += first ? "],\n" : "\n  ],\n";
  json += "  \"storedWithoutCostCentre\": [";
  // Numbers arrive in insert order, which follows the sorting of the bookings; this puts them back
  // in file order.
  std::sort(storedWithoutCostCentre_.begin(), storedWithoutCostCentre_.end());
  first = true;
  for (const std::uint32_t recordNumber : storedWithoutCostCentre_) {
    json += (first ? "" : ", ") + std::to_string(recordNumber);
    first = false;
  }
  json += "]\n";
  json += "}\n";
  return json;
}

RunReport::RunReport(int argc, char** argv) {
  const char* path = std::getenv("DRALUN_REPORT");
  // An empty DRALUN_REPORT counts as not set.
  wanted_ = path != nullptr && path[0] != '\0';
  if (!wanted_) return;
  path_ = path;
  start_ = now();
  // The report exists before the argument count is checked, so argv is read no further than argc
  // allows; a missing path stays an empty string.
  if (argc > 1) settingsFile_ = argv[1];
  if (argc > 2) sourceFile_ = argv[2];
  if (argc > 3) parameterFile_ = argv[3];
}

// Memory running out for the report must not change what the run does.
int RunReport::finish(int exitCode) {
  if (!wanted_) return exitCode;
  try {
    // The document is built whole before the file is touched, so memory running out while building
    // it leaves an earlier report in place.
    writeReportFile(path_, document(exitCode));
  } catch (const std::bad_alloc&) {
  }
  return exitCode;
}

void RunReport::noteEarlyStop(const char* format, ...) {
  // The first reason wins: a later, more general message does not replace the one that names the
  // cause.
  if (!wanted_ || !stopReason_.empty()) return;
  char reason[2048];
  va_list arguments;
  va_start(arguments, format);
  // A longer text is cut to 2047 characters plus the terminator.
  std::vsnprintf(reason, sizeof reason, format, arguments);
  va_end(arguments);
  try {
    stopReason_ = reason;
  } catch (const std::bad_alloc&) {
  }
  // Console messages may end in line feeds, which do not belong in the JSON value.
  while (!stopReason_.empty() && stopReason_.back() == '\n') {
    stopReason_.pop_back();
  }
}

void RunReport::noteRecordRead(std::size_t recordsRead) {
  // Assigned, not added: the caller passes the running total.
  recordsRead_ = recordsRead;
}

void RunReport::noteIncompleteRecord() {
  ++incompleteRecords_;
}

void RunReport::noteLookupFailure(LookupFailure failure, const BookingRecord& record) {
  ++lookupFailures_[static_cast<int>(failure)];
  if (!wanted_) return;
  try {
    // emplace leaves an existing entry alone, so the first failure stays. If record 7 fails Person
    // and then CostCentre, both counters rise, but its entry remains Person.
    firstLookupFailure_.emplace(record.recordNumber, failure);
  } catch (const std::bad_alloc&) {
    failedRecordsComplete_ = false;
  }
}

void RunReport::noteInsert(const BookingRecord& record, std::int32_t status) {
  if (status == 0) {
    ++bookingsInserted_;
    // A booking can be stored although its cost centre is empty; its number is kept so that it can
    // be found again.
    if (!wanted_ || record.costCentre()[0] != '\0') return;
    try {
      storedWithoutCostCentre_.push_back(record.recordNumber);
    } catch (const std::bad_alloc&) {
      failedRecordsComplete_ = false;
    }
    return;
  }
  // Counted before anything is allocated, so the total stays right even when the details below
  // cannot be stored.
  ++insertsFailed_;
  if (!wanted_) return;
  try {
    ++insertsFailedByStatus_[status];
    // No entry means that no lookup failed and the insert failed on its own; the null pointer
    // becomes null in the JSON.
    const auto lookup = firstLookupFailure_.find(record.recordNumber);
    failedRecords_.push_back(
        {record.recordNumber, record.badgeNumber, record.bookingDate, record.bookingTime, status,
         lookup != firstLookupFailure_.end() ? lookupFailureName(lookup->second) : nullptr});
  } catch (const std::bad_alloc&) {
    failedRecordsComplete_ = false;
  }
}

void RunReport::noteRunLogRow(bool written) {
  // The conditional yields the counter itself, not a copy, so the increment reaches the chosen
  // member.
  ++(written ? runLogRows_ : runLogRowsFailed_);
}

void RunReport::noteStoredByEarlierRun() {
  ++storedByEarlierRun_;
}

void RunReport::noteParameterLines(std::size_t lines) {
  parameterLines_ = lines;
}

void RunReport::noteCommit(bool succeeded) {
  ++(succeeded ? commits_ : commitsFailed_);
}

}  // namespace dralun
