#include "db/runtime.h"
#include "db/text_buffer.h"
#include "log/run_log.h"

namespace {

const char kSelectErrorText[] =
    "select FtxDok into :b0:b1  from Zirodoro.Vrs102Whl where ((FtxNumSpr=8 and FtxWhl=:b2) "
    "and FtxSpr=1)";

const char kInsertRunLog[] =
    "insert into ZiRodoro.Vrs001Log "
    "(LogPrg,LogStz,LogPrm,LogSch,LogPnr,LogDtm,LogMod,LogFkt,LogTErr,LogTTxt,LogSErr,LogSTxt,"
    "LogMsg,LogTyp,LogDat) values "
    "(:b0,:b1,:b2,:b3,:b4,to_date(:b5,'yyyymmdd'),:b6,:b7,:b8,:b9,:b10,:b11,:b12,:b13,sysdate)";

RunLogRecord logWorkingCopy;
char errorText[257];
std::int16_t errorTextIndicator;

}  // namespace

std::int32_t SQLInsertVrs001Log(const RunLogRecord& record) {
  logWorkingCopy = record;
  RunLogRecord& row = logWorkingCopy;
  if (row.LogTErr != 0) {
    const HostVariable lookup[] = {hostString(errorText, sizeof errorText, &errorTextIndicator),
                                   hostInteger(&row.LogTErr)};
    if (sqlRun(kSelectErrorText, lookup, 2) == kSqlOk) copyText(row.LogTTxt, errorText);
  }
  const HostVariable insert[] = {
      hostString(row.LogPrg, sizeof row.LogPrg),
      hostString(row.LogStz, sizeof row.LogStz),
      hostString(row.LogPrm, sizeof row.LogPrm),
      hostString(row.LogSch, sizeof row.LogSch),
      hostString(row.LogPnr, sizeof row.LogPnr),
      hostInteger(&row.LogDtm),
      hostString(row.LogMod, sizeof row.LogMod),
      hostString(row.LogFkt, sizeof row.LogFkt),
      hostInteger(&row.LogTErr),
      hostString(row.LogTTxt, sizeof row.LogTTxt),
      hostInteger(&row.LogSErr),
      hostString(row.LogSTxt, sizeof row.LogSTxt),
      hostString(row.LogMsg, sizeof row.LogMsg),
      hostInteger(&row.LogTyp),
  };
  return sqlRun(kInsertRunLog, insert, 14);
}
