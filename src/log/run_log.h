// The run log record and its statement.
//
// One row of ZiRodoro.Vrs001Log is written for each failed booking insert.
// The run holds a single RunLogRecord: initRunLog fills the fields that
// identify the run once at start; the error report refills the failure fields
// for every row it writes (error_report.h) through SQLInsertVrs001Log.
#pragma once

#include <cstdint>

#include "db/runtime.h"

namespace dralun {

struct RunLogRecord {
  char LogPrg[31];
  char LogStz[15];
  char LogPrm[151];
  char LogSch[21];
  char LogMod[11];
  char LogPnr[9];
  std::int32_t LogDtm;
  char LogFkt[51];
  std::int32_t LogTErr;
  char LogTTxt[257];
  std::int32_t LogSErr;
  char LogSTxt[257];
  char LogMsg[257];
  std::int32_t LogTyp;
};

// Fills the record's identifying fields from the command line and the clock.
void initRunLog(int argc, char** argv, const char* moduleName, RunLogRecord& record);

// Writes `record` as a run log row, LogTTxt taken from the error text table
// when the record names an error number there. The status of the insert.
std::int32_t SQLInsertVrs001Log(SqlSession& session, const RunLogRecord& record);

}  // namespace dralun
