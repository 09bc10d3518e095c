// The rejects file: the bookings a run did not store, ready to be imported
// again once the master data is fixed.
//
// When the environment variable DRALUN_REJECTS names a file, a complete run
// writes there every booking whose insert failed (after a failed lookup, a
// failed schema switch or on its own) as the record it read from the source
// file, byte for byte with its line end, in file order, so that
// `dralun SETTINGS PATH PARM` reads the same records again. Beside it,
// PATH.reasons gets one line per booking in the same order:
//
//   <record number in the source>;<status>;<lookup>;<message>
//
// <lookup> is the first lookup that failed for it (person, clientSchema,
// schemaSwitch, costCentre), or insert; <message> is the database's message
// whole. Both files are written to temporary files beside them and synced
// before the final commit, and renamed over PATH only after it: a run that
// stops early leaves PATH and its reasons as they were.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

#include "batch/booking_record.h"
#include "batch/run_report.h"
#include "db/runtime.h"

namespace dralun {

class RejectsFile {
 public:
  // Stopping for a file that cannot be written is noted in `report`.
  explicit RejectsFile(RunReport& report) : report_(report) {}
  RejectsFile(const RejectsFile&) = delete;
  RejectsFile& operator=(const RejectsFile&) = delete;
  // Removes the temporary files that were not put in place.
  ~RejectsFile();

  // Takes DRALUN_REJECTS; with it, keeps `source` for reading the records
  // again and starts collecting. False, its message printed, when the file
  // cannot be written there.
  bool open(std::FILE* source);
  // Writes the bookings not stored to the temporary files and syncs them.
  // False, its message printed, when they cannot be written.
  bool prepare();
  // Renames them over the file and its reasons. False, its message
  // printed, when that fails.
  bool putInPlace();

  // A booking whose insert failed with `failure`; `switchFailed` when that
  // is the status of a schema switch the booking needed. Called right after
  // the failure, before another statement runs.
  void noteRejectedBooking(const SqlSession& session, const BookingRecord& record,
                           const SqlStatus& failure, bool switchFailed);
  // A failed schema switch kept for the bookings it concerns: its message
  // whole, taken now.
  void keepSwitchFailureMessage(const SqlSession& session, const SqlStatus* failure);

 private:
  struct Rejected {
    std::uint32_t recordNumber;
    std::int32_t status;
    std::uint32_t message;  // into messages_
    const char* lookup;
  };
  struct Staged {
    std::string target;
    std::string temporary;
    std::FILE* file = nullptr;
  };
  bool stage(Staged& staged);
  bool writeRecords();
  bool finish(Staged& staged);
  bool failed(const std::string& path);
  // A file's bookings fail for a handful of reasons, each with one message.
  std::uint32_t messageNumber(const std::string& message);

  RunReport& report_;
  std::string path_;
  int source_ = -1;
  Staged records_;
  Staged reasons_;
  bool wanted_ = false;
  std::vector<Rejected> bookings_;
  std::vector<std::string> messages_;
  std::unordered_map<std::string, std::uint32_t> messageNumbers_;
  std::unordered_map<const SqlStatus*, std::string> switchMessages_;
};

}  // namespace dralun
