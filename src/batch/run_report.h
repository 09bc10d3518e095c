// The run report for monitoring.
//
// The console tells a person what happened record by record; a monitoring
// job wants the totals. When the environment variable DRALUN_REPORT names a
// file, the run writes a small JSON document there at its end, whatever way
// it ends: start and end time, exit code, why it stopped early, the counts
// and the records that were not stored. The file is replaced whole (a
// temporary file in the same directory, synced, then renamed), so a reader
// never sees half of it. Nothing here prints, and a report that cannot be
// written changes neither the console nor the exit code.
//
// The program keeps one for the run and hands it to the passes, which call
// its note... hooks where they print what happened; the counts cost nothing
// when no report is wanted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "batch/booking_record.h"

namespace dralun {

enum class LookupFailure { Person, ClientSchema, SchemaSwitch, CostCentre };
// "person", "clientSchema", "schemaSwitch", "costCentre".
const char* lookupFailureName(LookupFailure failure);

class RunReport {
 public:
  // Counts only; writes nothing (the dry run, tests).
  RunReport() = default;
  // Takes the start time and DRALUN_REPORT.
  RunReport(int argc, char** argv);
  RunReport(const RunReport&) = delete;
  RunReport& operator=(const RunReport&) = delete;

  // Writes the report when one is wanted; returns `exitCode` unchanged.
  int finish(int exitCode);

  // Why the run stops early: its console message, with printf's arguments.
  void noteEarlyStop(const char* format, ...) __attribute__((format(printf, 2, 3)));

  void noteRecordRead(std::size_t recordsRead);
  // The file ended in an incomplete record, which was dropped.
  void noteIncompleteRecord();
  void noteLookupFailure(LookupFailure failure, const BookingRecord& record);
  // After each insert attempt, with its status (0 stored).
  void noteInsert(const BookingRecord& record, std::int32_t status);
  void noteRunLogRow(bool written);
  // A booking a rerun found stored by the earlier run of the same file.
  void noteStoredByEarlierRun();
  // The lines the parameter file got (0 again when they are taken back).
  void noteParameterLines(std::size_t lines);
  void noteCommit(bool succeeded);

 private:
  struct FailedRecord {
    std::uint32_t recordNumber;
    std::string badge, date, time;
    std::int32_t status;
    const char* lookupFailure;  // the first lookup that failed, or null
  };

  std::string document(int exitCode);

  bool wanted_ = false;
  std::string path_;
  std::string start_;
  std::string settingsFile_, sourceFile_, parameterFile_;
  std::string stopReason_;
  std::size_t recordsRead_ = 0;
  std::size_t incompleteRecords_ = 0;
  std::size_t lookupFailures_[4] = {};
  std::size_t bookingsInserted_ = 0;
  std::size_t insertsFailed_ = 0;
  std::size_t storedByEarlierRun_ = 0;
  std::map<std::int32_t, std::size_t> insertsFailedByStatus_;
  std::size_t runLogRows_ = 0;
  std::size_t runLogRowsFailed_ = 0;
  std::size_t parameterLines_ = 0;
  std::size_t commits_ = 0;
  std::size_t commitsFailed_ = 0;
  std::vector<FailedRecord> failedRecords_;
  std::vector<std::uint32_t> storedWithoutCostCentre_;  // record numbers
  bool failedRecordsComplete_ = true;                   // false when memory ran out for them
  std::unordered_map<std::uint32_t, LookupFailure> firstLookupFailure_;  // by record number
};

}  // namespace dralun
