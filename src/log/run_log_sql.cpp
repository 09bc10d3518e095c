#include <optional>
#include <string>
#include <unordered_map>

#include "db/runtime.h"
#include "db/text_buffer.h"
#include "log/run_log.h"

namespace dralun {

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

// The texts of the error numbers, asked once per session: where every
// booking of a file fails, each failure would ask for one of the same few
// texts again. nullopt: the table has none for that number.
struct ErrorTexts {
  std::unordered_map<std::int32_t, std::optional<std::string>> byNumber;
};

// The text for `number` as the lookup leaves it, or nullopt when there is
// none to copy (not found, or the lookup failed).
std::optional<std::string> errorTextOf(SqlSession& session, std::int32_t number) {
  ErrorTexts& errorTexts = session.kept<ErrorTexts>();
  const auto known = errorTexts.byNumber.find(number);
  if (known != errorTexts.byNumber.end()) return known->second;
  const HostVariable lookup[] = {hostString(errorText, sizeof errorText, &errorTextIndicator),
                                 hostInteger(&number)};
  const std::int32_t code = session.run(kSelectErrorText, lookup, 2);
  std::optional<std::string> text;
  if (code == kSqlOk) text = errorText;
  // Anything but an answer or its absence may be a failing session: ask again.
  if (code == kSqlOk || code == kSqlNotFound) errorTexts.byNumber.emplace(number, text);
  return text;
}

}  // namespace

std::int32_t SQLInsertVrs001Log(SqlSession& session, const RunLogRecord& record) {
  logWorkingCopy = record;
  RunLogRecord& row = logWorkingCopy;
  if (row.LogTErr != 0) {
    if (const std::optional<std::string> text = errorTextOf(session, row.LogTErr)) {
      copyText(row.LogTTxt, text->c_str());
    }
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
  return session.run(kInsertRunLog, insert, 14);
}

}  // namespace dralun
