/*
 * Asks the session for the database's run lock and boils the outcome down to go on or stop. A stop
 * is printed and noted in the run report with the same text, so both give one reason.
 */
#include "batch/run_lock.h"

#include <cstdio>

#include "batch/run_report.h"
#include "db/runtime.h"

namespace dralun {

bool takeRunLock(SqlSession& session, RunReport& report) {
  SqlRunLock outcome = SqlRunLock::NotOffered;
  if (session.takeRunLock("ZIRODORO", outcome) != kSqlOk) {
    const SqlStatus& failure = session.status();
    std::printf(
        "dralun: Abbruch wegen Datenbankfehler (%s); seit dem letzten Commit nichts "
        "gespeichert.\n",
        failure.message);
    report.noteEarlyStop(
        "dralun: Abbruch wegen Datenbankfehler (%s); seit dem letzten Commit nichts "
        "gespeichert.",
        failure.message);
    return false;
  }
  // NotOffered, the value outcome starts with, lets the run go on without a lock.
  if (outcome != SqlRunLock::HeldByAnother) return true;
  std::printf(
      "dralun: Abbruch, ein anderer Lauf arbeitet auf dieser Installation; "
      "nichts gespeichert.\n");
  report.noteEarlyStop(
      "dralun: Abbruch, ein anderer Lauf arbeitet auf dieser Installation; "
      "nichts gespeichert.");
  return false;
}

}  // namespace dralun
