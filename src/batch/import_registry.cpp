#include "batch/import_registry.h"

#if DRALUN_WITH_OPENSSL
#include <openssl/evp.h>
#endif
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "batch/dralun_sql.h"
#include "batch/run_report.h"
#include "batch/stop_signals.h"
#include "db/runtime.h"
#include "db/sql_hlp.h"
#include "db/text_buffer.h"

namespace dralun {

namespace {

constexpr int kShaWidth = ImportRegistry::kShaWidth;
constexpr int kNumberWidth = ImportRegistry::kNumberWidth;
constexpr int kPathWidth = 1001;
constexpr int kStampWidth = 15;
constexpr int kRunning = 1;
constexpr std::int32_t kUniqueViolated = -1;

// The file's last run, and its last complete one; then either row.
const char kSelectLastRun[] =
    "select max(ImpLfd) into :b0:b1  from ZIRODORO.DRALUN_IMPORT where (ImpSha=:b2 and "
    "ImpLen=:b3)";
const char kSelectLastCompleteRun[] =
    "select max(ImpLfd) into :b0:b1  from ZIRODORO.DRALUN_IMPORT where ((ImpSha=:b2 and "
    "ImpLen=:b3) and ImpSta=2)";
const char kSelectRun[] =
    "select ImpStz ,ImpSta ,ImpPar ,ImpPvo into :b0,:b1,:b2:b3,:b4:b5  from "
    "ZIRODORO.DRALUN_IMPORT where ((ImpSha=:b6 and ImpLen=:b7) and ImpLfd=:b8)";

const char kInsertImport[] =
    "insert into ZIRODORO.DRALUN_IMPORT (ImpSha,ImpLen,ImpLfd,ImpStz,ImpSta,ImpPar,ImpPvo,ImpPna,"
    "ImpDat) values (:b0,:b1,:b2,:b3,1,:b4,:b5,null,sysdate)";

const char kFinishImport[] =
    "update ZIRODORO.DRALUN_IMPORT set ImpSta=2 ,ImpPvo=:b0 ,ImpPna=:b1 where ((ImpSha=:b2 and "
    "ImpLen=:b3) and ImpLfd=:b4)";

// The booking as the insert stores it. An empty text is stored as NULL, and
// a server cannot type a placeholder that is only tested for NULL: one
// statement for each of function name and cost centre empty or not.
#define DRALUN_SAME_BOOKING(function, costCentre)                                     \
  "select count(*) into :b0  from VRS321BCH where ((((BchPnr=:b1 and "                \
  "BchVon=to_date(:b2,'ddmmyy')) and BchUhr=to_date(:b3,'hh24miss')) and BchFkt=25) " \
  "and " function " and " costCentre ")"
const char* const kSelectSameBooking[2][2] = {
    {DRALUN_SAME_BOOKING("BchFcd is null", "BchKst is null"),
     DRALUN_SAME_BOOKING("BchFcd is null", "BchKst=:b4")},
    {DRALUN_SAME_BOOKING("BchFcd=:b4", "BchKst is null"),
     DRALUN_SAME_BOOKING("BchFcd=:b4", "BchKst=:b5")},
};
#undef DRALUN_SAME_BOOKING

#if DRALUN_WITH_OPENSSL
struct DigestFree {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

// The SHA-256 of the file's bytes and their count, read through its own
// descriptor without moving the stream.
bool identify(std::FILE* file, char* sha, char* size) {
  std::unique_ptr<EVP_MD_CTX, DigestFree> context(EVP_MD_CTX_new());
  if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) return false;
  const int descriptor = fileno(file);
  std::vector<unsigned char> buffer(1 << 16);
  off_t offset = 0;
  for (;;) {
    const ssize_t got = pread(descriptor, buffer.data(), buffer.size(), offset);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) break;
    if (EVP_DigestUpdate(context.get(), buffer.data(), static_cast<std::size_t>(got)) != 1) {
      return false;
    }
    offset += got;
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(context.get(), digest, &length) != 1 || length != 32) return false;
  for (unsigned int i = 0; i < length; ++i) std::snprintf(sha + 2 * i, 3, "%02x", digest[i]);
  std::snprintf(size, kNumberWidth, "%lld", static_cast<long long>(offset));
  return true;
}
#else
// A build without OpenSSL identifies no file (sourceFilesIdentified).
bool identify(std::FILE*, char*, char*) {
  return false;
}
#endif

off_t currentSize(const char* path) {
  struct stat status;
  if (stat(path, &status) != 0 || !S_ISREG(status.st_mode)) return 0;
  return status.st_size;
}

// yyyymmddhhmmss as DD.MM.YYYY HH:MM:SS.
std::string readableStamp(const std::string& stamp) {
  if (stamp.size() != 14) return stamp;
  return stamp.substr(6, 2) + "." + stamp.substr(4, 2) + "." + stamp.substr(0, 4) + " " +
         stamp.substr(8, 2) + ":" + stamp.substr(10, 2) + ":" + stamp.substr(12, 2);
}

void protectionOff(const SqlStatus& status) {
  std::printf("dralun: Wiederholungsschutz aus: ZIRODORO.DRALUN_IMPORT nicht lesbar (%s).\n",
              status.message);
}

bool importAgainWanted() {
  const char* again = std::getenv("DRALUN_IMPORT_AGAIN");
  return again != nullptr && std::strcmp(again, "1") == 0;
}

// One run of the file as recorded: its number (0: none), start, state,
// and where it began to append to which parameter file.
struct RecordedRun {
  std::int32_t number = 0;
  char start[kStampWidth] = "";
  char state[kNumberWidth] = "";
  char parameterPath[kPathWidth] = "";
  char parameterSize[kNumberWidth] = "";

  bool stopped() const { return number > 0 && std::atoi(state) == kRunning; }
  bool appendedTo(const char* path) const {
    return std::strcmp(parameterPath, path) == 0 && parameterSize[0] != '\0';
  }
};

// The number of the run `statement` picks for the file `sha` and `size`,
// then its row.
std::int32_t selectRun(SqlSession& session, const char* statement, char* sha, char* size,
                       RecordedRun& run) {
  static char number[kNumberWidth];
  static RecordedRun found;
  static std::int16_t indicators[3];
  found = RecordedRun{};
  const HostVariable picked[] = {hostString(number, kNumberWidth, &indicators[0]),
                                 hostString(sha, kShaWidth), hostString(size, kNumberWidth)};
  if (session.run(statement, picked, 3) != kSqlOk) return session.status().code;
  found.number = std::atoi(number);
  if (found.number > 0) {
    const HostVariable row[] = {hostString(found.start, kStampWidth),
                                hostString(found.state, kNumberWidth),
                                hostString(found.parameterPath, kPathWidth, &indicators[1]),
                                hostString(found.parameterSize, kNumberWidth, &indicators[2]),
                                hostString(sha, kShaWidth),
                                hostString(size, kNumberWidth),
                                hostInteger(&found.number)};
    if (session.run(kSelectRun, row, 7) != kSqlOk) return session.status().code;
  }
  run = found;
  return kSqlOk;
}

// A complete run whose final commit was reported lost (a connection gone
// during COMMIT) has cut its lines back although the database kept its
// bookings: the parameter file stands exactly where that run began. Its
// days must reach PLQ, so the file is imported again (storing nothing
// twice); a file PLQ has taken away since has another size, or none.
bool linesTakenBack(const RecordedRun& complete, const char* parameterPath) {
  return complete.appendedTo(parameterPath) &&
         currentSize(parameterPath) == static_cast<off_t>(std::atoll(complete.parameterSize));
}

}  // namespace

bool sourceFilesIdentified() {
  return DRALUN_WITH_OPENSSL;
}

std::int32_t ImportRegistry::insertRunRow(SqlSession& session, const char* parameterPath,
                                          const char* runStart) {
  static char stamp[kStampWidth];
  static char path[kPathWidth];
  static char sizeBefore[kNumberWidth];
  copyText(stamp, runStart);
  copyText(path, parameterPath);
  std::snprintf(sizeBefore, sizeof sizeBefore, "%lld",
                static_cast<long long>(currentSize(parameterPath)));
  const HostVariable inputs[] = {
      hostString(sha_, kShaWidth),   hostString(size_, kNumberWidth),
      hostInteger(&runNumber_),      hostString(stamp, sizeof stamp),
      hostString(path, sizeof path), hostString(sizeBefore, sizeof sizeBefore),
  };
  return session.run(kInsertImport, inputs, 6);
}

ImportStart ImportRegistry::begin(SqlSession& session, std::FILE* source, const char* parameterPath,
                                  const char* runStart, SessionFailure& failure,
                                  RunReport& report) {
  *this = ImportRegistry{};
  // A signal before the run's first write: not even its start is committed.
  if (stopSignal() != 0) {
    failure = session.status();
    return ImportStart::Stop;
  }
  if (!sourceFilesIdentified()) {
    std::printf(
        "dralun: Wiederholungsschutz aus: ohne SHA-256 gebaut (DRALUN_WITH_OPENSSL=OFF).\n");
    return ImportStart::Go;
  }
  if (!identify(source, sha_, size_)) return ImportStart::Go;
  RecordedRun last;
  RecordedRun complete;
  if (selectRun(session, kSelectLastRun, sha_, size_, last) != kSqlOk ||
      selectRun(session, kSelectLastCompleteRun, sha_, size_, complete) != kSqlOk) {
    failure = sessionFailureOf(session.status());
    if (failure) return ImportStart::Stop;
    protectionOff(session.status());
    return ImportStart::Go;
  }
  if (complete.number > 0 && !importAgainWanted() && !linesTakenBack(complete, parameterPath)) {
    const std::string when = readableStamp(complete.start);
    std::printf("dralun: Quelle bereits am %s vollstaendig eingelesen; nichts gespeichert.\n",
                when.c_str());
    report.noteEarlyStop(
        "dralun: Quelle bereits am %s vollstaendig eingelesen; nichts gespeichert.", when.c_str());
    return ImportStart::AlreadyImported;
  }
  // A file imported again on purpose is a rerun as well: what is stored
  // already is not stored twice.
  rerun_ = last.number > 0;
  if (last.stopped() && last.appendedTo(parameterPath)) {
    earlierOffset_ = static_cast<off_t>(std::atoll(last.parameterSize));
  }
  runNumber_ = last.number + 1;
  if (insertRunRow(session, parameterPath, runStart) != kSqlOk || dbCommit(session) != 1) {
    failure = sessionFailureOf(session.status());
    if (failure) return ImportStart::Stop;
    protectionOff(session.status());
    *this = ImportRegistry{};
    return ImportStart::Go;
  }
  active_ = true;
  return ImportStart::Go;
}

bool ImportRegistry::storedByEarlierRun(SqlSession& session, const BookingRecord& record,
                                        const char* functionName, std::int32_t insertStatus) const {
  if (!rerun_ || insertStatus != kUniqueViolated) return false;
  static BookingRecord working;
  static char function[kFunctionNameWidth];
  static char costCentre[kCostCentreWidth];
  static char rows[kNumberWidth];
  working = record;
  copyText(function, functionName);
  copyText(costCentre, kCostCentreWidth, record.costCentre());
  HostVariable variables[] = {
      hostString(rows, sizeof rows),
      hostString(working.personnelNumber, sizeof working.personnelNumber),
      hostString(working.bookingDate, sizeof working.bookingDate),
      hostString(working.bookingTime, sizeof working.bookingTime),
      hostString(function, sizeof function),
      hostString(costCentre, sizeof costCentre),
  };
  const bool hasFunction = function[0] != '\0';
  const bool hasCostCentre = costCentre[0] != '\0';
  int bound = 4;
  if (hasFunction) variables[bound++] = variables[4];
  if (hasCostCentre) variables[bound++] = variables[5];
  return session.run(kSelectSameBooking[hasFunction][hasCostCentre], variables, bound) == kSqlOk &&
         std::atoi(rows) > 0;
}

SessionFailure ImportRegistry::finish(SqlSession& session, off_t parameterSizeBefore,
                                      off_t parameterSizeAfter) {
  if (!active_) return std::nullopt;
  static char before[kNumberWidth];
  static char after[kNumberWidth];
  std::snprintf(before, sizeof before, "%lld", static_cast<long long>(parameterSizeBefore));
  std::snprintf(after, sizeof after, "%lld", static_cast<long long>(parameterSizeAfter));
  const HostVariable inputs[] = {
      hostString(before, sizeof before), hostString(after, sizeof after),
      hostString(sha_, kShaWidth),       hostString(size_, kNumberWidth),
      hostInteger(&runNumber_),
  };
  return sessionFailureOf(session, session.run(kFinishImport, inputs, 5));
}

}  // namespace dralun
