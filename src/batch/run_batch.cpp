#include "batch/run_batch.h"

#include <sys/stat.h>

#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "batch/batch_passes.h"
#include "batch/booking_record.h"
#include "db/dralun_sql.h"
#include "db/sql_hlp.h"
#include "log/error_report.h"
#include "log/run_log.h"
#include "settings/secret_wipe.h"
#include "settings/settings_reader.h"

namespace {

constexpr int kSettingWidth = 200;
// Large enough that a file of 100,000 records takes a few hundred reads.
constexpr std::size_t kSourceBufferSize = 1 << 16;

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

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
File openForReading(const char* path) {
  File file(std::fopen(path, "r"));
  struct stat status;
  if (file && fstat(fileno(file.get()), &status) == 0 && S_ISDIR(status.st_mode)) file.reset();
  return file;
}

// Only tests that the file can be read; the reader opens it again per key.
bool canOpenForReading(const char* path) {
  return openForReading(path) != nullptr;
}

void readSettingValue(const char* key, const char* settingsPath, char* target) {
  readSetting("", key, 0, settingsPath);
  copyText(target, kSettingWidth, settingsEntry.value);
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
  // The shared entry still holds the deciphered password.
  wipeSecret(&settingsEntry, sizeof settingsEntry);
}

bool connect(Settings& settings) {
  const std::int32_t status =
      dbConnect(settings.login, settings.pass, settings.net8, settings.schema);
  wipeSecret(settings.login, sizeof settings.login);
  wipeSecret(settings.pass, sizeof settings.pass);
  if (status == 0) return true;
  std::printf("dbConnect_Error: %d\n", status);
  return false;
}

File openSourceFile(const char* path) {
  File file = openForReading(path);
  if (!file) {
    std::printf(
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

// Each record is completed right after it is read, before the next one.
// Returns false when memory for a further record cannot be had.
bool readAndLookUpBookings(std::FILE* file, std::vector<BookingRecord>& bookings,
                           LookupState& state) {
  BookingSource source(file);
  BookingRecord record;
  reserveForSourceFile(bookings, file);
  try {
    while (readBookingRecord(source, record)) {
      bookings.push_back(record);
      echoBookingRecord(bookings.size(), bookings.back());
      lookUpBooking(bookings.back(), state);
    }
  } catch (const std::bad_alloc&) {
    std::printf("Zu wenig Speicher fuer weitere Buchungen (%zu eingelesen).\n", bookings.size());
    return false;
  }
  return true;
}

}  // namespace

namespace {

int runBatchSteps(int argc, char** argv) {
  if (!hasValidArgumentCount(argc)) {
    printUsage();
    return 1;
  }
  std::printf("dralun: Start.\n");

  const bool settingsReadable = canOpenForReading(argv[1]);
  initRunLog(argc, argv, "DRALUN", runLogRecord());
  if (!settingsReadable) {
    std::printf("VORANTIUM.INI not found\n");
    return 1;
  }

  Settings settings;
  readSettings(argv[1], settings);
  if (!connect(settings)) return 1;

  File source = openSourceFile(argv[2]);
  if (!source) return 1;
  char functionName[kFunctionNameWidth];
  chooseFunctionName(argc, argv, functionName);

  std::vector<BookingRecord> bookings;
  LookupState lookupState{};
  if (!readAndLookUpBookings(source.get(), bookings, lookupState)) return 1;
  source.reset();

  sortBookings(bookings);
  printSortedList(bookings);
  insertBookings(bookings, functionName, lookupState);
  // An early return here leaves the inserts since the last commit without a
  // commit, so they are gone with the session.
  switch (appendParameterFile(bookings, argv[3])) {
    case ParameterFileResult::Written:
      break;
    case ParameterFileResult::OpenFailed:
      std::printf("Fehler beim oeffnen der Datei: %s\n", argv[3]);
      return 1;
    case ParameterFileResult::WriteFailed:
      // Ends the run like a file that cannot be opened: the bookings since the
      // last commit go with the session, so a second run can do it all again.
      std::printf("Fehler beim Schreiben der Datei: %s\n", argv[3]);
      return 1;
  }
  std::printf("dralun: Ende.\n");
  std::vector<BookingRecord>().swap(bookings);
  dbCommit();
  return 0;
}

}  // namespace

int runBatch(int argc, char** argv) {
  // Memory running out after the records are read (the read loop has its own
  // message) ends the run without the final commit, like any other failure.
  try {
    return runBatchSteps(argc, argv);
  } catch (const std::bad_alloc&) {
    std::printf("Zu wenig Speicher.\n");
    return 1;
  }
}
