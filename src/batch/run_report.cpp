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

struct FailedRecord {
  std::uint32_t recordNumber;
  std::string badge, date, time;
  std::int32_t status;
  const char* lookupFailure;  // the first lookup that failed, or null
};

struct RunReport {
  bool wanted = false;
  std::string path;
  std::string start;
  std::string settingsFile, sourceFile, parameterFile;
  std::string stopReason;
  std::size_t recordsRead = 0;
  std::size_t incompleteRecords = 0;
  std::size_t lookupFailures[4] = {};
  std::size_t bookingsInserted = 0;
  std::size_t insertsFailed = 0;
  std::size_t storedByEarlierRun = 0;
  std::map<std::int32_t, std::size_t> insertsFailedByStatus;
  std::size_t runLogRows = 0;
  std::size_t runLogRowsFailed = 0;
  std::size_t parameterLines = 0;
  std::size_t commits = 0;
  std::size_t commitsFailed = 0;
  std::vector<FailedRecord> failedRecords;
  std::vector<std::uint32_t> storedWithoutCostCentre;  // record numbers
  bool failedRecordsComplete = true;                   // false when memory ran out for them
  std::unordered_map<std::uint32_t, LookupFailure> firstLookupFailure;  // by record number
};

RunReport report;

// Local time with its offset from UTC, as ISO 8601 has it.
std::string now() {
  const std::time_t seconds = std::time(nullptr);
  std::tm local{};
  localtime_r(&seconds, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S%z", &local);
  std::string stamp = text;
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

std::string jsonCount(const char* name, std::size_t value, bool last = false) {
  return std::string("    \"") + name + "\": " + std::to_string(value) + (last ? "\n" : ",\n");
}

std::string document(int exitCode) {
  std::string json = "{\n";
  json += "  \"program\": \"dralun\",\n";
  json += "  \"start\": " + jsonString(report.start) + ",\n";
  json += "  \"end\": " + jsonString(now()) + ",\n";
  json += "  \"exitCode\": " + std::to_string(exitCode) + ",\n";
  json += "  \"stopReason\": " +
          (report.stopReason.empty() ? std::string("null") : jsonString(report.stopReason)) + ",\n";
  json += "  \"settingsFile\": " + jsonString(report.settingsFile) + ",\n";
  json += "  \"sourceFile\": " + jsonString(report.sourceFile) + ",\n";
  json += "  \"parameterFile\": " + jsonString(report.parameterFile) + ",\n";
  json += "  \"counts\": {\n";
  json += jsonCount("recordsRead", report.recordsRead);
  json += jsonCount("incompleteRecordsDropped", report.incompleteRecords);
  json += jsonCount("personNotFound", report.lookupFailures[0]);
  json += jsonCount("clientSchemaNotFound", report.lookupFailures[1]);
  json += jsonCount("schemaSwitchFailed", report.lookupFailures[2]);
  json += jsonCount("costCentreNotFound", report.lookupFailures[3]);
  json += jsonCount("bookingsInserted", report.bookingsInserted);
  json += jsonCount("insertsFailed", report.insertsFailed);
  json += "    \"insertsFailedByStatus\": {";
  bool first = true;
  for (const auto& [status, count] : report.insertsFailedByStatus) {
    json += (first ? "" : ", ") + jsonString(std::to_string(status)) + ": " + std::to_string(count);
    first = false;
  }
  json += "},\n";
  json += jsonCount("storedByEarlierRun", report.storedByEarlierRun);
  json += jsonCount("runLogRowsWritten", report.runLogRows);
  json += jsonCount("runLogRowsFailed", report.runLogRowsFailed);
  json += jsonCount("parameterFileLines", report.parameterLines);
  json += jsonCount("commits", report.commits);
  json += jsonCount("commitsFailed", report.commitsFailed, true);
  json += "  },\n";
  json += std::string("  \"failedRecordsComplete\": ") +
          (report.failedRecordsComplete ? "true" : "false") + ",\n";
  json += "  \"failedRecords\": [";
  first = true;
  for (const FailedRecord& record : report.failedRecords) {
    json += first ? "\n" : ",\n";
    first = false;
    json += "    {\"record\": " + std::to_string(record.recordNumber) +
            ", \"badge\": " + jsonString(record.badge) + ", \"date\": " + jsonString(record.date) +
            ", \"time\": " + jsonString(record.time) +
            ", \"status\": " + std::to_string(record.status) + ", \"lookupFailure\": " +
            (record.lookupFailure != nullptr ? jsonString(record.lookupFailure) : "null") + "}";
  }
  json += first ? "],\n" : "\n  ],\n";
  json += "  \"storedWithoutCostCentre\": [";
  std::sort(report.storedWithoutCostCentre.begin(), report.storedWithoutCostCentre.end());
  first = true;
  for (const std::uint32_t recordNumber : report.storedWithoutCostCentre) {
    json += (first ? "" : ", ") + std::to_string(recordNumber);
    first = false;
  }
  json += "]\n";
  json += "}\n";
  return json;
}

// A new file beside the old one, synced, then renamed over it: a reader sees
// the old report or the new one, never a part. The run prints nothing about
// its report, so the messages of a failure go nowhere.
void writeReportFile(const std::string& path, const std::string& text) {
  std::FILE* discard = std::fopen("/dev/null", "w");
  if (discard == nullptr) return;
  replaceFileChecked(
      path, text, [](const std::string&) { return true; }, discard);
  std::fclose(discard);
}

}  // namespace

const char* lookupFailureName(LookupFailure failure) {
  static const char* const names[] = {"person", "clientSchema", "schemaSwitch", "costCentre"};
  return names[static_cast<int>(failure)];
}

void startRunReport(int argc, char** argv) {
  report = RunReport{};
  const char* path = std::getenv("DRALUN_REPORT");
  report.wanted = path != nullptr && path[0] != '\0';
  if (!report.wanted) return;
  report.path = path;
  report.start = now();
  if (argc > 1) report.settingsFile = argv[1];
  if (argc > 2) report.sourceFile = argv[2];
  if (argc > 3) report.parameterFile = argv[3];
}

// Memory running out for the report must not change what the run does.
int finishRunReport(int exitCode) {
  if (!report.wanted) return exitCode;
  try {
    writeReportFile(report.path, document(exitCode));
  } catch (const std::bad_alloc&) {
  }
  return exitCode;
}

void noteEarlyStop(const char* format, ...) {
  if (!report.wanted || !report.stopReason.empty()) return;
  char reason[2048];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(reason, sizeof reason, format, arguments);
  va_end(arguments);
  try {
    report.stopReason = reason;
  } catch (const std::bad_alloc&) {
  }
  while (!report.stopReason.empty() && report.stopReason.back() == '\n') {
    report.stopReason.pop_back();
  }
}

void noteRecordRead(std::size_t recordsRead) {
  report.recordsRead = recordsRead;
}

void noteIncompleteRecord() {
  ++report.incompleteRecords;
}

void noteLookupFailure(LookupFailure failure, const BookingRecord& record) {
  ++report.lookupFailures[static_cast<int>(failure)];
  if (!report.wanted) return;
  try {
    report.firstLookupFailure.emplace(record.recordNumber, failure);
  } catch (const std::bad_alloc&) {
    report.failedRecordsComplete = false;
  }
}

void noteInsert(const BookingRecord& record, std::int32_t status) {
  if (status == 0) {
    ++report.bookingsInserted;
    if (!report.wanted || record.costCentre()[0] != '\0') return;
    try {
      report.storedWithoutCostCentre.push_back(record.recordNumber);
    } catch (const std::bad_alloc&) {
      report.failedRecordsComplete = false;
    }
    return;
  }
  ++report.insertsFailed;
  if (!report.wanted) return;
  try {
    ++report.insertsFailedByStatus[status];
    const auto lookup = report.firstLookupFailure.find(record.recordNumber);
    report.failedRecords.push_back(
        {record.recordNumber, record.badgeNumber, record.bookingDate, record.bookingTime, status,
         lookup != report.firstLookupFailure.end() ? lookupFailureName(lookup->second) : nullptr});
  } catch (const std::bad_alloc&) {
    report.failedRecordsComplete = false;
  }
}

void noteRunLogRow(bool written) {
  ++(written ? report.runLogRows : report.runLogRowsFailed);
}

void noteStoredByEarlierRun() {
  ++report.storedByEarlierRun;
}

void noteParameterLines(std::size_t lines) {
  report.parameterLines = lines;
}

void noteCommit(bool succeeded) {
  ++(succeeded ? report.commits : report.commitsFailed);
}

}  // namespace dralun
