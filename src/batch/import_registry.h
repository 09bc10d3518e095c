// The imports of the installation: ZIRODORO.DRALUN_IMPORT.
//
// Each run records the source file it imports (the SHA-256 of its bytes and
// its size), its start and its state, and its parameter file's path and
// size before and after its append. The row is written and committed on its
// own before the first booking (state 1, running); the final commit sets it
// complete (state 2) with the parameter file's sizes, in the same
// transaction as the run's last bookings. A row left running belongs to a
// run that stopped or was killed: runs hold the installation's lock
// (run_lock.h), so none is still at work.
//
// With it:
// - a file imported completely before is not imported again (unless
//   DRALUN_IMPORT_AGAIN=1);
// - a rerun of a file whose earlier run stopped treats a booking whose
//   identical row is stored already as stored by that run: not inserted,
//   not reported, no run-log row;
// - its parameter lines are not appended again when the earlier run's are
//   in the parameter file where that run began.
// An installation without the table runs as before, with one line that says
// that this protection is off.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <optional>

#include "batch/booking_record.h"
#include "batch/run_report.h"
#include "batch/session_failure.h"

namespace dralun {

enum class ImportStart { Go, AlreadyImported, Stop };

// Whether this build identifies source files: by their SHA-256, with
// OpenSSL's libcrypto (DRALUN_WITH_OPENSSL). Without, every run says that
// reruns are not protected, and runs as an installation without the table.
bool sourceFilesIdentified();

// The registry as one run sees it.
class ImportRegistry {
 public:
  static constexpr int kShaWidth = 65;     // 64 hex digits
  static constexpr int kNumberWidth = 21;  // a 64-bit number as text

  // Looks the source file up and records the run's start (`runStart` is
  // yyyymmddhhmmss) with a commit of its own. AlreadyImported: the line
  // naming the earlier run is printed and noted in `report`, and the run
  // ends with exit 0. Stop: a session-level failure, in `failure`.
  ImportStart begin(SqlSession& session, std::FILE* source, const char* parameterPath,
                    const char* runStart, SessionFailure& failure, RunReport& report);

  // Where the last stopped run of the same bytes began appending to this
  // same parameter file, if one did.
  std::optional<off_t> earlierParameterOffset() const { return earlierOffset_; }

  // In a rerun, after `record`'s insert failed with `insertStatus`: whether
  // that was a duplicate of the identical booking stored already (by the
  // earlier run).
  bool storedByEarlierRun(SqlSession& session, const BookingRecord& record,
                          const char* functionName, std::int32_t insertStatus) const;

  // Before the final commit: the row becomes complete, with the parameter
  // file's size before and after the run's lines. Returns the session-level
  // failure of its statement, if any.
  SessionFailure finish(SqlSession& session, off_t parameterSizeBefore, off_t parameterSizeAfter);

 private:
  std::int32_t insertRunRow(SqlSession& session, const char* parameterPath, const char* runStart);

  bool active_ = false;  // the table is there and the run's row is recorded
  bool rerun_ = false;   // an earlier run of the same bytes stopped
  char sha_[kShaWidth] = "";
  char size_[kNumberWidth] = "";
  std::int32_t runNumber_ = 0;
  std::optional<off_t> earlierOffset_;
};

}  // namespace dralun
