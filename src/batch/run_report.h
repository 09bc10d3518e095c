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
// The passes call the note... hooks where they print what happened; the
// counts cost nothing when no report is wanted.
#pragma once

#include <cstddef>
#include <cstdint>

#include "batch/booking_record.h"

namespace dralun {

enum class LookupFailure { Person, ClientSchema, SchemaSwitch, CostCentre };
// "person", "clientSchema", "schemaSwitch", "costCentre".
const char* lookupFailureName(LookupFailure failure);

// Takes the start time and DRALUN_REPORT; call once, first.
void startRunReport(int argc, char** argv);
// Writes the report when one is wanted; returns `exitCode` unchanged.
int finishRunReport(int exitCode);

// Why the run stops early: its console message, with printf's arguments.
void noteEarlyStop(const char* format, ...) __attribute__((format(printf, 1, 2)));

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

}  // namespace dralun
