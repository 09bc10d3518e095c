#include "batch/run_batch.h"

#include <sys/stat.h>

#include <csignal>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "batch/booking_order.h"
#include "batch/booking_record.h"
#include "batch/dralun_sql.h"
#include "batch/import_registry.h"
#include "batch/insert_pass.h"
#include "batch/lookup_pass.h"
#include "batch/parameter_file.h"
#include "batch/rejects_file.h"
#include "batch/run_lock.h"
#include "batch/run_report.h"
#include "batch/session_failure.h"
#include "batch/stop_signals.h"
#include "common/secret_wipe.h"
#include "db/plain_path.h"
#include "db/runtime.h"
#include "db/sql_hlp.h"
#include "db/text_buffer.h"
#include "log/error_report.h"
#include "log/run_log.h"
#include "settings/settings_reader.h"
#include "settings/stdio_file.h"

namespace dralun {

namespace {

constexpr int kSettingWidth = 200;
// Large enough that a file of 100,000 records takes a few hundred reads.
constexpr std::size_t kSourceBufferSize = 1 << 16;
// Records read ahead of the one being completed: their person lookups cost
// one round trip together where the database allows.
constexpr std::size_t kLookAheadRecords = 256;

struct Settings {
  char net8[kSettingWidth];
  char schema[kSettingWidth];
  char login[kSettingWidth];
  char pass[kSettingWidth];
};

bool hasValidArgumentCount(int argc) {
  return argc == 4 || argc == 5;
}

void printUsage() {
  std::printf("Syntax: dralun <Ini-Datei> <Quelle> <Parm-Datei>");
  std::printf(" [<KSW-Bezeichner>]\n\n");
  std::printf("Ini-Datei  :\n VORANTIUM-Ini-Datei\n\n");
  std::printf("Quelle     :\n Datei mit Kostenstellenwechsel-Buchungen.\n\n");
  std::printf("Parm-Datei :\n Parameter-Datei fuer PLQ.\n\n");
  std::printf("KSW-Bez.   :\n Kostenstellenwechsel-Bezeichner ");
  std::printf("(Default: \"KSW\")\n\n");
}

// fopen gives a directory a stream that fails only at the first read, which
// would make a mistyped path look like an empty file.
StdioFile openForReading(const char* path) {
  StdioFile file(std::fopen(path, "r"));
  struct stat status;
  if (file && fstat(fileno(file.get()), &status) == 0 && S_ISDIR(status.st_mode)) file.reset();
  return file;
}

// Only tests that the file can be read; the reader opens it again per key.
bool canOpenForReading(const char* path) {
  return openForReading(path) != nullptr;
}

void readSettingValue(const char* key, const char* settingsPath, char* target) {
  SettingsEntry entry{};
  readSetting("", key, 0, settingsPath, entry);
  copyText(target, kSettingWidth, entry.value);
  // The entry may hold the deciphered password.
  wipeSecret(&entry, sizeof entry);
}

void readSettings(const char* settingsPath, Settings& settings) {
  std::memset(&settings, 0, sizeof settings);
  readSettingValue("NET8", settingsPath, settings.net8);
  readSettingValue("SCHEMA", settingsPath, settings.schema);
  // The stored schema carries one character more than the name (the tool
  // that writes the file appends a blank).
  const std::size_t schemaLength = std::strlen(settings.schema);
  if (schemaLength > 0) settings.schema[schemaLength - 1] = '\0';
  readSettingValue("LOGIN", settingsPath, settings.login);
  readSettingValue("PASS", settingsPath, settings.pass);
}

// A value deciphered with another key than it was written with is noise.
bool isText(const char* value) {
  for (const char* c = value; *c != '\0'; ++c) {
    const auto byte = static_cast<unsigned char>(*c);
    if (byte < 0x20 || byte == 0x7F) return false;
  }
  return true;
}

// Which setting a failed connect points to, for the run report: the
// console line keeps its bare number.
const char* connectCause(std::int32_t status, const Settings& settings) {
  if (!isText(settings.net8) || !isText(settings.schema)) {
    return "the settings do not decipher to text: DRALUN_SETTINGS_KEY differs from the key the "
           "file was written with";
  }
  switch (status) {
    case kInvalidSchemaName:
    case kOraUserNotFound:
      return "setting SCHEMA";
    case kOraLogonDenied:
    case kOraNullPassword:
      return "settings LOGIN and PASS";
    case kTextTooLong:
      return "settings LOGIN, PASS and NET8 together";
    default:
      return "setting NET8";
  }
}

bool connect(SqlSession& session, Settings& settings, RunReport& report) {
  const std::int32_t status =
      dbConnect(session, settings.login, settings.pass, settings.net8, settings.schema);
  wipeSecret(settings.login, sizeof settings.login);
  wipeSecret(settings.pass, sizeof settings.pass);
  if (status == 0) return true;
  std::printf("dbConnect_Error: %d\n", status);
  report.noteEarlyStop("dbConnect_Error: %d (%s): %s", status, connectCause(status, settings),
                       session.wholeMessage().c_str());
  return false;
}

StdioFile openSourceFile(const char* path, RunReport& report) {
  StdioFile file = openForReading(path);
  if (!file) {
    std::printf(
        "Fehler beim \xF6"
        "ffnen der Datei: %s",
        path);
    report.noteEarlyStop(
        "Fehler beim \xF6"
        "ffnen der Datei: %s",
        path);
    return file;
  }
  std::setvbuf(file.get(), nullptr, _IOFBF, kSourceBufferSize);
  return file;
}

void chooseFunctionName(int argc, char** argv, char* functionName) {
  if (argc < 5) {
    copyText(functionName, kFunctionNameWidth, "KSW");
    return;
  }
  copyText(functionName, kFunctionNameWidth, argv[4]);
  std::printf("Kostenstellenwechsel-Bezeichner: <%s>\n", functionName);
}

struct ReadResult {
  bool outOfMemory;
  SessionFailure sessionFailure;
};

// Each record is completed, in file order, before the next one is taken on.
// The file is read a window ahead, so that the window's person lookups can
// be asked together; a record counts as read only when it is taken on. A
// session-level failure of a lookup ends the reading with its record.
ReadResult readAndLookUpBookings(std::FILE* file, std::vector<BookingRecord>& bookings,
                                 LookupState& state) {
  BookingSource source(file);
  BookingRecord record;
  reserveForSourceFile(bookings, file);
  try {
    std::vector<BookingRecord> window;
    window.reserve(kLookAheadRecords);
    bool more = true;
    while (more) {
      window.clear();
      while (window.size() < kLookAheadRecords && (more = readBookingRecord(source, record))) {
        window.push_back(record);
      }
      askPeopleAhead(window.data(), window.size(), state);
      for (const BookingRecord& next : window) {
        if (stopSignal() != 0) return {false, state.session.status()};
        bookings.push_back(next);
        bookings.back().recordNumber = static_cast<std::uint32_t>(bookings.size());
        state.report.noteRecordRead(bookings.size());
        echoBookingRecord(bookings.size(), bookings.back());
        if (SessionFailure failure = lookUpBooking(bookings.back(), state)) {
          return {false, failure};
        }
      }
    }
    if (reportIncompleteRecord(source, bookings.size())) state.report.noteIncompleteRecord();
  } catch (const std::bad_alloc&) {
    std::printf("Zu wenig Speicher fuer weitere Buchungen (%zu eingelesen).\n", bookings.size());
    state.report.noteEarlyStop("Zu wenig Speicher fuer weitere Buchungen (%zu eingelesen).",
                               bookings.size());
    return {true, std::nullopt};
  }
  return {false, std::nullopt};
}

// The last line of a run that the database failed: everything since the
// last commit is gone with the session, so the run can simply be repeated;
// unless the last commit reached only some of the schema files.
int stopForSessionFailure(const SqlStatus& failure, RunReport& report) {
  if (stopSignal() != 0) {
    std::printf("dralun: Abbruch durch Signal %s; seit dem letzten Commit nichts gespeichert.\n",
                stopSignalName());
    report.noteEarlyStop(
        "dralun: Abbruch durch Signal %s; seit dem letzten Commit nichts gespeichert.",
        stopSignalName());
    return 1;
  }
  const char* stored = failure.code == kSqlCommitInDoubt
                           ? "der letzte Commit ist nur zum Teil gespeichert"
                           : "seit dem letzten Commit nichts gespeichert";
  std::printf("dralun: Abbruch wegen Datenbankfehler (%s); %s.\n", failure.message, stored);
  report.noteEarlyStop("dralun: Abbruch wegen Datenbankfehler (%s); %s.", failure.message, stored);
  return 1;
}

// Whether everything the run printed reached its standard output.
bool consoleWasWritten() {
  return std::fflush(stdout) == 0 && std::ferror(stdout) == 0;
}

int runBatchSteps(int argc, char** argv, RunReport& report) {
  if (!hasValidArgumentCount(argc)) {
    printUsage();
    report.noteEarlyStop("wrong argument count: %d", argc - 1);
    return 1;
  }
  std::printf("dralun: Start.\n");

  const bool settingsReadable = canOpenForReading(argv[1]);
  RunLogRecord runLog;
  initRunLog(argc, argv, "DRALUN", runLog);
  if (!settingsReadable) {
    std::printf("VORANTIUM.INI not found\n");
    report.noteEarlyStop("VORANTIUM.INI not found");
    return 1;
  }

  Settings settings;
  readSettings(argv[1], settings);
  // The process's session: a stop signal reaches the statement in progress.
  SqlSession& session = sqlSession();
  if (!connect(session, settings, report) || !takeRunLock(session, report)) return 1;

  StdioFile source = openSourceFile(argv[2], report);
  if (!source) return 1;
  RejectsFile rejects(report);
  if (!rejects.open(source.get())) return 1;
  char functionName[kFunctionNameWidth];
  chooseFunctionName(argc, argv, functionName);
  SessionFailure importFailure;
  ImportRegistry registry;
  switch (registry.begin(session, source.get(), argv[3], runLog.LogStz, importFailure, report)) {
    case ImportStart::Go:
      break;
    case ImportStart::AlreadyImported:
      return 0;
    case ImportStart::Stop:
      return stopForSessionFailure(*importFailure, report);
  }

  std::vector<BookingRecord> bookings;
  LookupState lookupState(session, report, rejects);
  lookupState.connectSchema = settings.schema;
  lookupState.answers.tablesInUse = !sqlPlainPathForced();
  const ReadResult read = readAndLookUpBookings(source.get(), bookings, lookupState);
  if (read.outOfMemory) return 1;
  if (read.sessionFailure) return stopForSessionFailure(*read.sessionFailure, report);
  source.reset();

  sortBookings(bookings);
  printSortedList(bookings);
  // An early return from here on commits nothing more: the inserts since the
  // last commit go with the session, so a second run can do it all again.
  if (const SessionFailure failure =
          insertBookings(bookings, functionName, lookupState, registry, runLog)) {
    return stopForSessionFailure(*failure, report);
  }
  if (!rejects.prepare()) return 1;
  ParameterFile parameterFile(report);
  switch (parameterFile.append(bookings, argv[3], registry.earlierParameterOffset())) {
    case ParameterFileResult::Written:
      break;
    case ParameterFileResult::OpenFailed:
      std::printf("Fehler beim oeffnen der Datei: %s\n", argv[3]);
      report.noteEarlyStop("Fehler beim oeffnen der Datei: %s", argv[3]);
      return 1;
    case ParameterFileResult::WriteFailed:
      std::printf("Fehler beim Schreiben der Datei: %s\n", argv[3]);
      report.noteEarlyStop("Fehler beim Schreiben der Datei: %s", argv[3]);
      return 1;
  }
  SessionFailure failure =
      registry.finish(session, parameterFile.sizeBefore(), parameterFile.sizeAfter());
  if (!failure && stopSignal() != 0) failure = session.status();
  if (!failure) failure = commitWork(session, report);
  if (failure) {
    // PLQ must not work on days whose bookings the database does not hold,
    // nor get the lines twice when the run is repeated.
    parameterFile.takeBack();
    return stopForSessionFailure(*failure, report);
  }
  if (!rejects.putInPlace()) return 1;
  std::printf("dralun: Ende.\n");
  std::vector<BookingRecord>().swap(bookings);
  if (consoleWasWritten()) return 0;
  report.noteEarlyStop("standard output could not be written");
  return 1;
}

}  // namespace

int runBatch(int argc, char** argv) {
  // A reader of the output that has gone must show as a write error at the
  // end of the run, not kill it between two commits.
  std::signal(SIGPIPE, SIG_IGN);
  installStopSignals();
  // Memory running out after the records are read (the read loop has its own
  // message) ends the run without the final commit, like any other failure.
  RunReport report(argc, argv);
  try {
    return report.finish(runBatchSteps(argc, argv, report));
  } catch (const std::bad_alloc&) {
    std::printf("Zu wenig Speicher.\n");
    report.noteEarlyStop("Zu wenig Speicher.");
    return report.finish(1);
  }
}

}  // namespace dralun
