/*
 * Records a failure in the run log and prints it on standard output. reportError takes a trimmed
 * copy of the database message, fills the caller's record, inserts it through the session and then
 * prints the report. The record gets the message with its single quotes replaced, while the
 * printout keeps them.
 */
#include "log/error_report.h"

#include <cstdio>
#include <cstring>

#include "db/runtime.h"
#include "db/text_buffer.h"

namespace dralun {

namespace {

// Holds 256 characters and the terminator.
constexpr std::size_t kMessageWidth = 257;

// LogSTxt is kept free of single quotes, which would end a literal in any
// SQL text that quotes it.
void replaceSingleQuotes(char* text) {
  for (char* c = text; *c != '\0'; ++c) {
    if (*c == '\'') *c = '"';
  }
}

void fillFailureFields(RunLogRecord& record, std::int32_t status, const char* message,
                       const char* functionLabel, const char* personnelNumber,
                       std::int32_t dateNumber, std::int32_t errorNumber, const char* tableText) {
  // Cleared over their full size, because copyText writes nothing beyond the terminator and an
  // earlier, longer text would leave its tail. The message, label and table text must therefore
  // not point into these fields.
  std::memset(record.LogFkt, 0, sizeof record.LogFkt);
  std::memset(record.LogTTxt, 0, sizeof record.LogTTxt);
  std::memset(record.LogSTxt, 0, sizeof record.LogSTxt);
  std::memset(record.LogMsg, 0, sizeof record.LogMsg);
  // Not cleared first, so personnelNumber may be the record's own LogPnr; copyText allows the
  // overlap.
  copyText(record.LogPnr, personnelNumber);
  record.LogDtm = dateNumber;
  record.LogTErr = errorNumber;
  record.LogTyp = 1;
  record.LogSErr = status;
  copyText(record.LogFkt, functionLabel);
  copyText(record.LogMsg, tableText);
  copyText(record.LogSTxt, message);
  replaceSingleQuotes(record.LogSTxt);
}

void printReport(const char* tableText, const char* personnelNumber, std::int32_t dateNumber,
                 std::int32_t errorNumber, const char* functionLabel, std::int32_t status,
                 const char* message) {
  std::printf("\n\nError in function: %s\n", functionLabel);
  std::printf("  Pnr: %s, Datum: %ld, ErrNr: %ld\n", personnelNumber, static_cast<long>(dateNumber),
              static_cast<long>(errorNumber));
  // Left out for status 0, when there is no database message to show.
  if (status != 0) std::printf("  sqlcode: %d, sqlmsg: %s\n\n", status, message);
  // Widened before the sign is reversed, so no status code can overflow.
  std::printf("Message:\n- Text  : %s\n- Number: %lld\n- Code  : %s\n", message,
              -static_cast<long long>(status), tableText);
}

}  // namespace

std::int32_t reportError(SqlSession& session, RunLogRecord& record, SqlStatus failure,
                         const char* tableText, const char* personnelNumber,
                         std::int32_t dateNumber, std::int32_t errorNumber,
                         const char* functionLabel) {
  char message[kMessageWidth] = {};
  if (failure.code != 0) {
    // Copied because trimming writes in place, and before the insert, so the report does not
    // depend on what that call does to failure.message.
    copyText(message, failure.message);
    trimTrailingBlanks(message);
  }
  fillFailureFields(record, failure.code, message, functionLabel, personnelNumber, dateNumber,
                    errorNumber, tableText);
  const std::int32_t logStatus = SQLInsertVrs001Log(session, record);
  printReport(tableText, personnelNumber, dateNumber, errorNumber, functionLabel, failure.code,
              message);
  // The status of the log insert, not of the reported failure. The report is printed before this
  // return even when the insert failed.
  return logStatus;
}

// Shortens the text in place and returns the same pointer: "ab \n" becomes "ab", and a text of
// blanks alone becomes empty.
char* trimTrailingBlanks(char* text) {
  std::size_t length = std::strlen(text);
  while (length > 0 &&
         (text[length - 1] == ' ' || text[length - 1] == '\t' || text[length - 1] == '\n')) {
    --length;
  }
  text[length] = '\0';
  return text;
}

}  // namespace dralun
