/*
 * Checks step by step whether an installation can run and writes one line per finding, with a
 * to-do text for whatever needs correcting. The path runs from the settings file through its four
 * deciphered values and the form of NET8 to a database connection, and from there to schemas,
 * tables, insert rights, clients and, on request, a booking file. Stages share one Report, which
 * counts the problems, and one SqlSession, whose current schema changes along the way; checks that
 * use unqualified table names depend on the schema set just before them. Without a connection the
 * database stages are skipped, since they have nothing to ask. Login and password are wiped from
 * memory right after the connect attempt, or when no attempt is made.
 */
#include "batch/installation_check.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "batch/booking_record.h"
#include "batch/dralun_sql.h"
#include "batch/dry_run.h"
#include "batch/import_registry.h"
#include "common/secret_wipe.h"
#include "common/text_display.h"
#include "db/backend.h"
#include "db/runtime.h"
#include "db/schema_name.h"
#include "db/sql_hlp.h"
#include "db/sqlite/sqlite_service.h"
#include "db/text_buffer.h"
#include "settings/blowfish.h"
#include "settings/settings_file_layout.h"
#include "settings/settings_key.h"
#include "settings/settings_reader.h"

namespace dralun {

namespace {

// --- The forms of NET8 ----------------------------------------------------------

// One line per database the runtime can reach. `schemaPlace` (may be null)
// says where a schema of that database lives, for the to-do texts;
// `connectFix` is what to do when the connect fails for a reason the table
// below does not know.
struct ServiceForm {
  const char* prefix;
  const char* what;
  const char* example;
  const char* scripts;  // the schema scripts' folder
  // Null is allowed and makes schemaPlaceOf fall back to naming the upper-case schema, as happens
  // for ODBC, where the kind of server is not known from the prefix.
  std::string (*schemaPlace)(const std::string& service, const std::string& schema);
  // Used as the default to-do text of a failed connect; connectChecked replaces it when the status
  // code is listed in kConnectFixes.
  const char* connectFix;
  // What the operator can be told beyond the database's reason; may be null.
  std::string (*connectProblem)(const std::string& service);
};

// The directory of "sqlite:DIR[?busy_timeout=MS]"; the connect reports a
// malformed parameter itself.
std::string sqliteDirectory(const std::string& service) {
  // The service must begin with "sqlite:", because the fallback cuts off those seven characters
  // unseen. When parsing fails, the rest comes back whole, a parameter part included, so that
  // messages can still show what was stored.
  SqliteService parsed;
  std::string reason;
  if (parseSqliteService(service, parsed, reason)) return parsed.directory;
  return service.substr(std::strlen("sqlite:"));
}

// The file name is the schema name in upper case plus ".db": with "sqlite:/data", schema
// "zirodoro" gives "the file /data/ZIRODORO.db". sqliteWriteProblem builds its path by the same
// rule, so the two must change together.
std::string sqliteSchemaPlace(const std::string& service, const std::string& schema) {
  return "the file " + sqliteDirectory(service) + "/" + upperSchemaName(schema) + ".db";
}

// The schema is named in lower case here, unlike in the other forms, and the service is not needed
// for the text.
std::string postgresSchemaPlace(const std::string&, const std::string& schema) {
  return "the PostgreSQL schema " + lowerSchemaName(schema);
}

std::string schemaPlaceOf(const ServiceForm& form, const std::string& service,
                          const std::string& schema) {
  if (form.schemaPlace != nullptr) return form.schemaPlace(service, schema);
  return "the schema " + upperSchemaName(schema);
}

// Returns an empty string when the directory exists, which tells connectChecked that there is
// nothing to add to the database's own message. stat follows symbolic links, so a link to a
// directory counts as one.
std::string sqliteConnectProblem(const std::string& service) {
  const std::string directory = sqliteDirectory(service);
  struct stat status {};
  if (::stat(directory.c_str(), &status) != 0) {
    return "the directory " + directory + " cannot be reached: " + std::strerror(errno);
  }
  if (!S_ISDIR(status.st_mode)) return directory + " is no directory";
  return "";
}

// Adding a kind of database means adding a row here; formOf, knownForms and the messages take
// their texts from it. The last two pointers of a row may be null, and the users of the table test
// for that.
const ServiceForm kServiceForms[] = {
    {"sqlite:", "SQLite files", "sqlite:DIR", "sql/sqlite", sqliteSchemaPlace,
     "create the directory with the schema files (README: Your own installation), or correct "
     "NET8; this account must read and write the directory and its files",
     sqliteConnectProblem},
    {"postgresql://", "PostgreSQL", "postgresql://host/database", "sql/postgresql",
     postgresSchemaPlace, "check host, port and database in NET8, and that the server runs",
     nullptr},
    {"postgres://", "PostgreSQL", "postgres://host/database", "sql/postgresql", postgresSchemaPlace,
     "check host, port and database in NET8, and that the server runs", nullptr},
    {"odbc:", "a server behind its ODBC driver", "odbc:DSN=zeit", "sql/postgresql (PostgreSQL)",
     nullptr,
     "check the data source or connection string in NET8, the driver in odbcinst.ini, and that "
     "the server runs",
     nullptr},
};

// A directory written without "sqlite:" in front.
bool unprefixedDirectory(const std::string& service) {
  // Catches a bare absolute path such as "/data/zeit" so that checkInstallation can suggest the
  // same path with "sqlite:" in front. A relative path is not recognised and gets the list of
  // known forms instead.
  struct stat status {};
  return !service.empty() && service[0] == '/' && stat(service.c_str(), &status) == 0 &&
         S_ISDIR(status.st_mode);
}

// The result points into the static table and stays valid for the whole run. Null means that no
// prefix matches, and the caller must test for it before any connect.
const ServiceForm* formOf(const std::string& service) {
  for (const ServiceForm& form : kServiceForms) {
    if (service.compare(0, std::strlen(form.prefix), form.prefix) == 0) return &form;
  }
  return nullptr;
}

std::string knownForms() {
  std::string forms;
  for (const ServiceForm& form : kServiceForms) {
    if (!forms.empty()) forms += ", ";
    forms += form.example;
  }
  return forms;
}

// Decided by the prefix, so changing the "sqlite:" entry of the table without this text would send
// SQLite down the path that asks a server for its privileges.
bool isSqlite(const ServiceForm& form) {
  return std::strcmp(form.prefix, "sqlite:") == 0;
}

// --- Output ----------------------------------------------------------------------

class Report {
 public:
  explicit Report(std::FILE* output) : output_(output) {}

  void ok(const std::string& check, const std::string& detail) {
    std::fprintf(output_, "ok    %s: %s\n", check.c_str(), detail.c_str());
  }
  void fail(const std::string& check, const std::string& problem, const std::string& toDo) {
    ++problems_;
    std::fprintf(output_, "FAIL  %s: %s. To do: %s.\n", check.c_str(), problem.c_str(),
                 toDo.c_str());
  }
  // Something the run copes with, less safely: not counted as a problem.
  void warn(const std::string& check, const std::string& problem, const std::string& toDo) {
    std::fprintf(output_, "WARN  %s: %s. To do: %s.\n", check.c_str(), problem.c_str(),
                 toDo.c_str());
  }
  void skipped(const std::string& what) { std::fprintf(output_, "--    %s\n", what.c_str()); }
  void info(const std::string& check, const std::string& detail) {
    std::fprintf(output_, "info  %s: %s\n", check.c_str(), detail.c_str());
  }

  // Gives 0 when nothing was counted and 1 otherwise, whatever the number of problems;
  // checkInstallation returns this value on each of its paths. Warnings and skipped checks leave
  // it at 0.
  int finish() {
    if (problems_ == 0) {
      std::fprintf(output_, "The installation can run.\n");
      return 0;
    }
    std::fprintf(output_, "%d problem%s found: the installation cannot run as it is.\n", problems_,
                 problems_ == 1 ? "" : "s");
    return 1;
  }

 private:
  std::FILE* output_;
  int problems_ = 0;
};

// The value of an ODBC attribute starting at `at`: up to the next ';', or a
// {braced} value with '}}' standing for one brace. Returns where it ends.
std::size_t odbcValueEnd(const std::string& text, std::size_t at) {
  // Inside braces a semicolon belongs to the value. For "{a;b}}c};X" starting at 0, the doubled
  // brace at 4 and 5 is stepped over and the single one at 7 closes the value, so 8 is returned. A
  // brace that is never closed makes the value run to the end of the text, which hides more rather
  // than less.
  if (at < text.size() && text[at] == '{') {
    for (std::size_t i = at + 1; i < text.size(); ++i) {
      if (text[i] != '}') continue;
      if (i + 1 < text.size() && text[i + 1] == '}') {
        // Together with the loop's own increment this steps over both braces of a pair; otherwise
        // the second one would be taken for the closing brace.
        ++i;
        continue;
      }
      return i + 1;
    }
    return text.size();
  }
  const std::size_t end = text.find(';', at);
  return end == std::string::npos ? text.size() : end;
}

// Trims blanks and tabs on both sides before comparing, so " pwd " matches too. A key of nothing
// but blanks becomes empty and does not match.
bool isOdbcPasswordKey(std::string key) {
  key.erase(0, key.find_first_not_of(" \t"));
  key.erase(key.find_last_not_of(" \t") + 1);
  for (char& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return key == "PWD" || key == "PASSWORD";
}

// PWD= and PASSWORD= of an ODBC connection string, in any case, braced or not.
void hideOdbcPasswords(std::string& service) {
  // Walks the attributes one at a time instead of searching for "PWD=", so that such text inside
  // another attribute's value is not mistaken for a key. In "odbc:DSN=zeit;PWD=ab" the first round
  // passes "DSN" and its value, the second finds "PWD" and leaves "odbc:DSN=zeit;PWD=***".
  std::size_t at = std::strlen("odbc:");
  while (at < service.size()) {
    const std::size_t equals = service.find('=', at);
    if (equals == std::string::npos) return;
    const std::size_t valueEnd = odbcValueEnd(service, equals + 1);
    if (isOdbcPasswordKey(service.substr(at, equals - at))) {
      service.replace(equals + 1, valueEnd - equals - 1, "***");
      // One past the equals sign and the three asterisks just written. valueEnd cannot be used
      // here, since it refers to the text before the replacement and is off by the difference in
      // length.
      at = equals + 4;
    } else {
      at = valueEnd;
    }
    if (at < service.size() && service[at] == ';') ++at;
  }
}

// password= wherever it stands, its value ending at one of `ends`.
void hidePasswordParameters(std::string& service, const char* ends) {
  std::size_t parameter = service.find("password=");
  while (parameter != std::string::npos) {
    const std::size_t valueStart = parameter + std::strlen("password=");
    // find_first_of gives npos when no end character follows; std::min turns that into the end of
    // the text, so a password in last place is replaced as well.
    const std::size_t valueEnd = std::min(service.find_first_of(ends, valueStart), service.size());
    service.replace(valueStart, valueEnd - valueStart, "***");
    // The search resumes behind the three asterisks, so each round moves forward and the loop
    // ends.
    parameter = service.find("password=", valueStart + 3);
  }
}

// A URI's user information and password= parameters.
void hideUriPasswords(std::string& service) {
  const std::size_t scheme = service.find("://");
  if (scheme != std::string::npos) {
    // The user information ends before the first slash or question mark after the scheme. rfind
    // then looks backwards from there for the last "@", so an "@" in the path or parameters is not
    // taken for the separator; with npos it searches from the end of the text.
    const std::size_t authorityEnd = service.find_first_of("/?", scheme + 3);
    const std::size_t at = service.rfind('@', authorityEnd);
    if (at != std::string::npos && at > scheme) {
      const std::size_t colon = service.find(':', scheme + 3);
      if (colon != std::string::npos && colon < at)
        service.replace(colon + 1, at - colon - 1, "***");
    }
  }
  hidePasswordParameters(service, "&");
}

// A password written into NET8 after all stays hidden, whichever form it takes.
std::string withoutPassword(std::string service) {
  // Works on its own copy, because the caller still needs the real service text for the connect.
  // Whatever prints NET8 should pass it through here first and then through escapedForDisplay.
  if (service.compare(0, std::strlen("odbc:"), "odbc:") == 0) {
    hideOdbcPasswords(service);
    // Also a libpq option list inside an attribute (pqopt={password=...}).
    hidePasswordParameters(service, " ;}&");
  } else {
    hideUriPasswords(service);
  }
  return service;
}

// --- The settings ------------------------------------------------------------------

// What the batch program's reader gives for one key, and the stored text.
struct Setting {
  // Stays false on every failing path of readCheckedSetting; later stages test it before they use
  // the value. readAllSettings may take it back when a value that deciphers turns out to be empty.
  bool usable = false;
  std::string value;  // as the reader deciphers it
  std::string stored;
};

// Sixteen hex digits stand for one cipher block of eight bytes, so any other length is refused, as
// are empty text and lower-case digits. deciphersCleanly relies on this test having passed,
// because it derives its buffer size from the length.
bool isHexText(const std::string& text) {
  if (text.empty() || text.size() % 16 != 0) return false;
  for (const char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

// Deciphered with the right key, a value is text followed by the zero bytes
// that filled its last block; with another key it is noise. Service, schema
// and login are plain ASCII; a password may hold any Latin-1 letter.
bool deciphersCleanly(const std::string& stored, bool asciiOnly) {
  const std::size_t blocks = stored.size() / 16;
  // Eight plain bytes for each block and one for a terminator: 32 digits are two blocks and need
  // 17 bytes. The extra byte keeps strlen inside the buffer when the text fills its last block
  // completely.
  std::vector<char> plain(blocks * 8 + 1, '\0');
  decryptSetting(stored.c_str(), plain.data(), settingsKey());
  const std::size_t length = std::strlen(plain.data());
  bool clean = true;
  for (std::size_t i = 0; i < length; ++i) {
    const auto byte = static_cast<unsigned char>(plain[i]);
    if (byte < 0x20 || byte == 0x7F || (asciiOnly && byte > 0x7F)) clean = false;
  }
  // A wrong key may happen to give a few printable characters and then a zero byte. For "ABC" in
  // one block the length is 3 and bytes 3 to 7 must be zero; anything else there shows that the
  // value is not padded text.
  for (std::size_t i = length; i < blocks * 8; ++i) {
    if (plain[i] != '\0') clean = false;
  }
  // The buffer may hold the deciphered password, so it is overwritten before the vector gives its
  // memory back.
  wipeSecret(plain.data(), plain.size());
  return clean;
}

// The entry the reader stops at for a request of the batch program.
const SettingsFileEntry* entryTakenFor(const SettingsFileLayout& layout, const char* key) {
  // The first match in file order wins, and an entry with an empty section or the number 0 matches
  // any key. Such an entry placed before the wanted one therefore hides it, which
  // readCheckedSetting reports with the line where it stands.
  for (const SettingsFileEntry& entry : layout.entries) {
    if (entry.fields.section[0] == '\0' || std::strcmp(entry.fields.key, key) == 0 ||
        entry.fields.number == 0) {
      return &entry;
    }
  }
  return nullptr;
}

// The layout belongs to exactly this content: line numbers in messages are worked out from offsets
// of the layout within it, so the content must stay unchanged once the layout has been made.
struct SettingsFile {
  std::string path;
  std::string content;
  SettingsFileLayout layout;
};

// Builds the command shown in to-do texts, such as "dralun-ini set x.ini SCHEMA ZIRODORO" for the
// path x.ini. For PASS the value is ignored and the command reads the password from standard
// input, which keeps it off the argument list of dralun-ini.
std::string setCommand(const SettingsFile& file, const char* key, const char* value) {
  if (std::strcmp(key, "PASS") == 0) {
    return "printf '%s' \"$password\" | dralun-ini set " + file.path + " PASS";
  }
  return "dralun-ini set " + file.path + " " + key + " " + value;
}

// Reads the key twice: through the program's own reader for the value it would really use, and
// from the parsed layout to explain what went wrong. The tests go from coarse to fine, namely
// entry present, right entry taken, hex form, key fits, and the first that fails is reported
// alone. Success is not reported here, since the caller adds checks of its own.
Setting readCheckedSetting(const SettingsFile& file, const char* key, const char* example,
                           Report& report) {
  Setting setting;
  SettingsEntry entry{};
  readSetting("", key, 0, file.path.c_str(), entry);
  // The reader hands back the key of the entry it stopped at. If that differs from the requested
  // key, the value belongs to another entry and must not be used.
  const bool found = std::strcmp(entry.key, key) == 0;
  setting.value = entry.value;
  // The entry holds the deciphered value, possibly the password. It is wiped before the first
  // return, so every path below is covered; the copy in setting.value is left for the connect.
  wipeSecret(&entry, sizeof entry);
  const SettingsFileEntry* taken = entryTakenFor(file.layout, key);
  if (taken == nullptr) {
    report.fail(key, "no entry with this key", setCommand(file, key, example));
    return setting;
  }
  if (!found) {
    report.fail(key,
                "the program takes the entry of line " +
                    std::to_string(lineNumberOf(file.content, taken->header.start)) +
                    " instead (key \"" + escapedForDisplay(taken->fields.key) +
                    "\"), since an entry with the number 0 or an empty section matches every key",
                "remove or correct that entry (dralun-ini list " + file.path +
                    " shows them), then " + setCommand(file, key, example));
    return setting;
  }
  setting.stored = taken->fields.value;
  if (!isHexText(setting.stored)) {
    report.fail(key, "the stored value is no enciphered text (upper-case hex digits, 16 a block)",
                "store it again: " + setCommand(file, key, example));
  } else if (!deciphersCleanly(setting.stored, std::strcmp(key, "PASS") != 0)) {
    report.fail(key,
                "the stored value does not decipher with this cipher key: DRALUN_SETTINGS_KEY "
                "differs from the key the file was written with",
                "run with the DRALUN_SETTINGS_KEY the file was written with (unset for the "
                "installation default), or store the value again: " +
                    setCommand(file, key, example));
  } else {
    setting.usable = true;
  }
  wipeSecret(setting.stored);
  return setting;
}

// Filled by readAllSettings. After the connect attempt the values of login and pass are wiped,
// while net8 and schemaName are still needed for messages, file paths and schema switches.
struct Settings {
  Setting net8, schema, login, pass;
  std::string schemaName;  // as the program uses it: without the last stored character
  bool schemaStoredWithBlank = false;
};

bool readSettingsFile(const char* path, SettingsFile& file, Report& report) {
  file.path = path;
  std::FILE* stream = std::fopen(path, "r");
  struct stat status {};
  // Opening a directory for reading can succeed, with the failure showing up only at the first
  // read, so the open stream is asked what it is. With a null stream fstat is not reached, and
  // errno still comes from fopen for the message below.
  if (stream != nullptr && fstat(fileno(stream), &status) == 0 && S_ISDIR(status.st_mode)) {
    std::fclose(stream);
    report.fail("settings file", file.path + " is a directory", "name the settings file itself");
    return false;
  }
  if (stream == nullptr) {
    report.fail("settings file", file.path + " cannot be read: " + std::strerror(errno),
                "check the path and that this account may read it");
    return false;
  }
  char buffer[4096];
  std::size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, stream)) > 0) file.content.append(buffer, got);
  std::fclose(stream);
  file.layout = layoutOfSettingsFile(file.content);
  report.ok("settings file", file.path + " can be read");
  return true;
}

// Checks all four settings even after one has failed, so that a single run shows every correction
// the file needs. NET8 is printed without its password, LOGIN on request only, and PASS not at
// all.
void readAllSettings(const SettingsFile& file, const InstallationCheckOptions& options,
                     Settings& settings, Report& report) {
  settings.net8 = readCheckedSetting(file, "NET8", "<service>", report);
  if (settings.net8.usable) {
    if (settings.net8.value.empty()) {
      settings.net8.usable = false;
      report.fail("NET8", "empty", setCommand(file, "NET8", "<service>"));
    } else {
      report.ok("NET8", escapedForDisplay(withoutPassword(settings.net8.value)));
    }
  }
  settings.schema = readCheckedSetting(file, "SCHEMA", "ZIRODORO", report);
  if (settings.schema.usable) {
    const std::string& stored = settings.schema.value;
    // A stored "ZIRODORO " with its trailing blank yields "ZIRODORO"; a stored "ZIRODORO" without
    // one yields "ZIRODOR". The second case is still usable, but the message shows which character
    // was lost. An empty value is tested first, since its size minus one would wrap around.
    settings.schemaName = stored.empty() ? "" : stored.substr(0, stored.size() - 1);
    settings.schemaStoredWithBlank = !stored.empty() && stored.back() == ' ';
    if (settings.schemaName.empty()) {
      settings.schema.usable = false;
      report.fail("SCHEMA", "empty once the program has dropped the stored value's last character",
                  setCommand(file, "SCHEMA", "ZIRODORO"));
    } else if (!settings.schemaStoredWithBlank) {
      report.ok("SCHEMA", escapedForDisplay(settings.schemaName) +
                              " (the program drops the stored \"" +
                              escapedForDisplay(stored.substr(stored.size() - 1)) +
                              "\" at its end; dralun-ini set stores a blank there)");
    } else {
      report.ok("SCHEMA", escapedForDisplay(settings.schemaName));
    }
  }
  settings.login = readCheckedSetting(file, "LOGIN", "<login>", report);
  if (settings.login.usable) {
    report.ok("LOGIN", options.showLogin ? escapedForDisplay(settings.login.value)
                                         : std::string("found (--show-login shows it)"));
  }
  settings.pass = readCheckedSetting(file, "PASS", "", report);
  if (settings.pass.usable) report.ok("PASS", "found (never shown)");
}

// A relative directory is found from wherever the program is started.
void warnIfRelative(const std::string& directory, const SettingsFile& file, Report& report) {
  // Absolute directories need no warning, and an empty one is left to the connect to report. If
  // the current directory cannot be determined, the relative text itself is shown as the resolved
  // one.
  if (directory.empty() || directory[0] == '/') return;
  char here[4096];
  const std::string resolved =
      ::getcwd(here, sizeof here) != nullptr ? std::string(here) + "/" + directory : directory;
  report.warn("NET8 directory",
              "the directory " + escapedForDisplay(directory) + " is relative: from here it is " +
                  escapedForDisplay(resolved) + ", from any other directory another one",
              "store the absolute path: dralun-ini set " + file.path +
                  " NET8 sqlite:" + escapedForDisplay(resolved));
}

// --- The database --------------------------------------------------------------------

// Whole: the check's line has room for all the database said.
std::string statusText(SqlSession& session) {
  return session.wholeMessage();
}

// The login, password and service went into one text of 100 characters.
constexpr std::size_t kConnectTextRoom = 100;
// And the first schema statement into one of 100.
constexpr std::size_t kConnectSchemaStatementRoom = 100;
// Counts the 33 characters of the statement in front of the name, without the terminating zero. In
// a room of 100 that leaves at most 67 characters for the schema name.
constexpr std::size_t kSchemaStatementLength = sizeof "ALTER SESSION SET CURRENT_SCHEMA=" - 1;

struct ConnectFix {
  std::int32_t code;
  const char* toDo;
};

// Advice for statuses whose cause is known, whatever the database; it takes precedence over the
// connectFix of the service form. A status that is not listed keeps the form's advice.
const ConnectFix kConnectFixes[] = {
    {kOraLogonDenied, "correct LOGIN and PASS with dralun-ini set"},
    {kOraNullPassword,
     "store the password: printf '%s' \"$password\" | dralun-ini set SETTINGS PASS"},
    {kOraNoListener, "start the server, or correct host and port in NET8"},
    {kOraServiceNotKnown, "create the database, or correct its name in NET8"},
};

// Returns true only with an open session; the stages after it depend on that. A failure is
// reported here, so the caller merely has to skip them. The session's message is read before
// anything else runs on the session.
bool connectChecked(SqlSession& session, Settings& settings, const ServiceForm& form,
                    Report& report) {
  // The two ones stand for the separators between the three parts. A login of 10, a password of 12
  // and a service of 76 characters make exactly 100 and pass; one character more is refused before
  // any connect is tried.
  const std::size_t textLength =
      settings.login.value.size() + 1 + settings.pass.value.size() + 1 + settings.net8.value.size();
  if (textLength > kConnectTextRoom) {
    report.fail("connection",
                "LOGIN, PASS and NET8 together are longer than the program's 100 characters",
                "shorten NET8 (leave the credentials out of it)");
    return false;
  }
  const std::int32_t status = session.connect(
      settings.login.value.c_str(), settings.pass.value.c_str(), settings.net8.value.c_str());
  // Wiped on success and failure alike, directly after the last use. A second connect with these
  // settings is therefore impossible; net8 is kept, because connectProblem and later checks read
  // it.
  wipeSecret(settings.login.value);
  wipeSecret(settings.pass.value);
  if (status == kSqlOk) {
    report.ok("connection", std::string("connected (") + form.what + ")");
    return true;
  }
  std::string toDo = form.connectFix;
  for (const ConnectFix& fix : kConnectFixes) {
    if (fix.code == status) toDo = fix.toDo;
  }
  std::string problem = statusText(session);
  const std::string more =
      form.connectProblem != nullptr ? form.connectProblem(settings.net8.value) : "";
  if (!more.empty()) problem += "; " + more;
  report.fail("connection", problem, toDo);
  return false;
}

// Tests the length first, then really switches the session. A failure is counted but does not end
// the run, because the system tables are addressed with their schema name and can be checked
// regardless.
void checkSchema(SqlSession& session, const Settings& settings, const ServiceForm& form,
                 Report& report) {
  const std::string& name = settings.schemaName;
  const std::string check = "SCHEMA " + escapedForDisplay(name);
  if (kSchemaStatementLength + name.size() > kConnectSchemaStatementRoom) {
    report.fail(check, "longer than the program's schema statement takes at connect",
                "use a shorter schema name");
    return;
  }
  const std::int32_t status = dbSetSchema(session, name.c_str());
  if (status == kSqlOk) {
    report.ok(check, "the session can be set to it");
    return;
  }
  std::string toDo = "create " + schemaPlaceOf(form, settings.net8.value, name) + " from " +
                     form.scripts + "/zirodoro.sql, or correct SCHEMA";
  if (status == kInvalidSchemaName) toDo = "store a plain SQL name: letters, digits, _ $ #";
  if (!settings.schemaStoredWithBlank) {
    toDo += " (the program drops the last stored character: store it with dralun-ini set)";
  }
  report.fail(check, statusText(session), toDo);
}

// Whether the columns exist: a query that can find no row. Never writes,
// and needs no more than SELECT.
std::int32_t probeColumns(SqlSession& session, const std::string& table,
                          const std::vector<const char*>& columns) {
  // For KstApz and KstNum this builds "select KstApz ,KstNum into :b0:b1,:b2:b3  from ... where
  // 1=0": column i gets the value number 2i and the indicator number 2i+1.
  std::string select = "select ";
  std::string into = " into ";
  for (std::size_t i = 0; i < columns.size(); ++i) {
    select += (i == 0 ? "" : " ,") + std::string(columns[i]);
    into += (i == 0 ? ":b" : ",:b") + std::to_string(i * 2) + ":b" + std::to_string(i * 2 + 1);
  }
  const std::string statement = select + into + "  from " + table + " where 1=0";
  // Two bytes per column are enough, because the condition lets no row through and nothing is
  // fetched. Both vectors get their full size before addresses into them are taken, so none of
  // those addresses moves.
  std::vector<std::vector<char>> buffers(columns.size(), std::vector<char>(2));
  std::vector<std::int16_t> indicators(columns.size());
  std::vector<HostVariable> outputs;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    outputs.push_back(hostString(buffers[i].data(), 2, &indicators[i]));
  }
  const std::int32_t status =
      session.run(statement.c_str(), outputs.data(), static_cast<int>(outputs.size()));
  // "No row found" is the expected success here: the statement was accepted, so the table and its
  // columns exist. Any other status is passed on for tableProblem to interpret.
  return status == kSqlNotFound ? kSqlOk : status;
}

struct Table {
  const char* name;
  const char* script;
  std::vector<const char*> columns;
  // The program only inserts here, so its login may lack SELECT.
  bool writtenOnly;
};

// Checked under the fixed schema ZIRODORO by checkSystemTables. The column lists must follow the
// statements of the program: a column missing from the list here would go unnoticed by the check.
const Table kSystemTables[] = {
    {"Vrs301Asw",
     "zirodoro.sql",
     {"AswNum", "AswGVo", "AswGbi", "AswSta", "AswPnr", "AswLiz", "AswMnd"},
     false},
    {"Vrs112Mnd", "zirodoro.sql", {"MndLiz", "MndNum", "MndKon", "MndSta", "MndSch"}, false},
    {"Vrs102Whl", "zirodoro.sql", {"FtxNumSpr", "FtxWhl", "FtxSpr", "FtxDok"}, false},
    {"Vrs001Log",
     "zirodoro.sql",
     {"LogPrg", "LogStz", "LogPrm", "LogSch", "LogPnr", "LogDtm", "LogMod", "LogFkt", "LogTErr",
      "LogTTxt", "LogSErr", "LogSTxt", "LogMsg", "LogTyp", "LogDat"},
     true},
};

// Without it the program runs, but reruns are not protected.
const Table kImportTable = {
    "DRALUN_IMPORT",
    "zirodoro.sql",
    {"ImpSha", "ImpLen", "ImpLfd", "ImpStz", "ImpSta", "ImpPar", "ImpPvo", "ImpPna", "ImpDat"},
    false};

// Named without a schema, so they are looked for in whichever schema the session is set to;
// checkClient switches to the client's schema before it probes them.
const Table kClientTables[] = {
    {"O1003KSTSTELLE", "client.sql", {"KstApz", "KstNum", "KstSta"}, false},
    {"VRS321BCH", "client.sql", {"BchPnr", "BchVon", "BchUhr", "BchFkt", "BchFcd", "BchKst"}, true},
};

// "" when the table and every column are there, else the problem.
std::string tableProblem(SqlSession& session, const std::string& qualified, const Table& table) {
  const std::int32_t status = probeColumns(session, qualified, table.columns);
  if (status == kSqlOk) return "";
  // Names are resolved before privileges are checked: a refused query
  // has found the table and every column.
  if (status == kOraInsufficientPrivileges && table.writtenOnly) return "";
  const std::string message = statusText(session);
  if (status != kOraInvalidIdentifier) return message;
  std::string missing;
  // The first probe tells that some column is unknown, but not which ones. Probing them singly
  // collects the names, giving for instance "columns ImpPar, ImpPvo missing" followed by the
  // database's message.
  for (const char* column : table.columns) {
    if (probeColumns(session, qualified, {column}) == kSqlOk) continue;
    missing += (missing.empty() ? "" : ", ") + std::string(column);
  }
  return "column" + std::string(missing.find(',') == std::string::npos ? " " : "s ") + missing +
         " missing (" + message + ")";
}

// --- Rights to write -------------------------------------------------------------

// A number the database counts; nullopt where the statement fails.
std::optional<std::int32_t> countOf(SqlSession& session, const char* statement,
                                    const std::string& input) {
  std::int32_t count = 0;
  std::int16_t indicator = 0;
  // The input is copied with a terminating zero into a buffer of its own, which must live until
  // the statement has run. The statement has to use :b0:b1 for the count and its indicator and :b2
  // for the input.
  std::vector<char> text(input.begin(), input.end());
  text.push_back('\0');
  const HostVariable variables[] = {hostInteger(&count, &indicator),
                                    hostString(text.data(), static_cast<int>(text.size()))};
  if (session.run(statement, variables, 2) != kSqlOk || indicator == -1) return std::nullopt;
  return count;
}

// The server's own answer whether the login may insert into `table`, the
// name resolved as the session resolves it; nullopt where the server cannot
// be asked so (a server behind ODBC that is no PostgreSQL).
std::optional<bool> serverGrantsInsert(SqlSession& session, const std::string& table) {
  // In PostgreSQL to_regclass gives null for an unknown name instead of an error, so such a table
  // counts 0 and comes out as "not granted". Otherwise the oid matches one row, which is counted
  // if the login has the right.
  const std::optional<std::int32_t> granted =
      countOf(session,
              "select count(*) into :b0:b1  from pg_catalog.pg_class where oid=to_regclass(:b2) "
              "and has_table_privilege(oid,'INSERT')",
              table);
  if (!granted) return std::nullopt;
  return *granted > 0;
}

std::string notWritable(const std::string& path, const char* what) {
  // An empty result means that writing is allowed. access answers for the real user id of the
  // process and needs no test file, so the check leaves the directory as it was.
  if (::access(path.c_str(), W_OK) == 0) return "";
  return "this account cannot write " + std::string(what) + " " + path + ": " +
         std::strerror(errno);
}

// SQLite writes the schema's file and, beside it, its journal or log.
std::string sqliteWriteProblem(const Settings& settings, const std::string& schema) {
  const std::string directory = sqliteDirectory(settings.net8.value);
  // The file is tested first and the directory only if the file passes, so one problem is reported
  // at a time. settings.net8 must hold a "sqlite:" service here, which isSqlite in
  // checkInsertRight ensures.
  std::string problem = notWritable(directory + "/" + upperSchemaName(schema) + ".db", "the file");
  if (problem.empty()) problem = notWritable(directory, "the directory");
  return problem;
}

// Whether the run's inserts into `table` of `schema` (the session's schema
// at the moment) would be refused for lack of a right.
void checkInsertRight(SqlSession& session, const Settings& settings, const ServiceForm& form,
                      const std::string& check, const std::string& schema, const std::string& table,
                      Report& report) {
  // Completes the name for the GRANT text only: "ZIRODORO.Vrs001Log" stays as it is, while
  // "VRS321BCH" gets the client's schema in front. The server is asked with the name as passed in,
  // so a bare name depends on the session's current schema.
  const std::string qualified = table.find('.') == std::string::npos ? schema + "." + table : table;
  if (isSqlite(form)) {
    const std::string problem = sqliteWriteProblem(settings, schema);
    if (!problem.empty()) {
      report.fail(check, problem, "give this account write access to the file and its directory");
    }
    return;
  }
  const std::optional<bool> granted = serverGrantsInsert(session, table);
  // No answer is not a refusal: the line is marked as skipped and does not count as a problem, so
  // a server that cannot be asked does not make the installation look unable to run.
  if (!granted) {
    report.skipped(check + ": whether the login may insert cannot be asked of this server");
  } else if (!*granted) {
    report.fail(check, "the login may not insert into it; the run would fail every such insert",
                "GRANT INSERT ON " + qualified + " TO the login");
  }
}

void checkSystemTables(SqlSession& session, const Settings& settings, const ServiceForm& form,
                       Report& report) {
  for (const Table& table : kSystemTables) {
    const std::string qualified = std::string("ZIRODORO.") + table.name;
    const std::string problem = tableProblem(session, qualified, table);
    if (problem.empty()) {
      report.ok(qualified, "table with the " + std::to_string(table.columns.size()) +
                               " columns the program uses");
      // The insert right is asked only for tables marked writtenOnly, and only once the table is
      // known to be complete; for a missing table the question would add a second, misleading
      // problem.
      if (table.writtenOnly) {
        checkInsertRight(session, settings, form, qualified, "ZIRODORO", qualified, report);
      }
    } else {
      report.fail(qualified, problem,
                  std::string("create it as in ") + form.scripts + "/" + table.script);
    }
  }
  // The import table is kept out of kSystemTables because a problem with it must warn and not
  // fail. Where the build cannot identify source files the table would be of no use, so it is not
  // even probed.
  const std::string qualified = std::string("ZIRODORO.") + kImportTable.name;
  if (!sourceFilesIdentified()) {
    report.warn(qualified,
                "this build identifies no source file (DRALUN_WITH_OPENSSL=OFF); reruns are not "
                "protected",
                "build with OpenSSL's libcrypto");
    return;
  }
  const std::string problem = tableProblem(session, qualified, kImportTable);
  if (problem.empty()) {
    report.ok(qualified, "the imports' table: reruns store and list nothing twice");
  } else {
    report.warn(qualified, problem + "; reruns are not protected",
                std::string("create it as in ") + form.scripts + "/" + kImportTable.script);
  }
}

// The program looks workplaces up without their leading zeros.
void checkWorkplaceZeros(SqlSession& session, const std::string& check, Report& report) {
  // The pattern "0%" is bound as the input and matches workplaces that start with a zero. The
  // table name carries no schema, so the client's schema must be current. If the count itself
  // fails nothing is reported, since this is merely an additional hint.
  const std::optional<std::int32_t> zeroed = countOf(
      session,
      "select count(*) into :b0:b1  from O1003KSTSTELLE where KstApz like :b2 and KstSta<4", "0%");
  if (zeroed && *zeroed > 0) {
    report.warn(check + ".O1003KSTSTELLE",
                std::to_string(*zeroed) +
                    " workplace(s) in KstApz begin with 0; the program looks a workplace up "
                    "without its leading zeros, so no booking ever finds them",
                "store KstApz without leading zeros");
  }
}

void checkRunLogText(SqlSession& session, Report& report) {
  // Room for 256 characters and the terminator. The text is the first output with its indicator,
  // and the number 1065 is bound as :b2.
  char text[257] = {};
  std::int16_t indicator = 0;
  std::int32_t number = 1065;
  const HostVariable variables[] = {hostString(text, sizeof text, &indicator),
                                    hostInteger(&number)};
  const std::int32_t status = session.run(
      "select FtxDok into :b0:b1  from Zirodoro.Vrs102Whl where ((FtxNumSpr=8 and FtxWhl=:b2) "
      "and FtxSpr=1)",
      variables, 2);
  const char* check = "run-log text 1065";
  const char* insert =
      "insert into ZIRODORO.Vrs102Whl (FtxNumSpr, FtxWhl, FtxSpr, FtxDok) values (8, 1065, 1, "
      "'Buchung konnte nicht eingefuegt werden') and commit";
  // Three outcomes are told apart: a row with a text is fine, a row whose indicator is -1 has a
  // null text, and no row means the entry is missing. Any other status shows the database's own
  // message. All but the first count as problems.
  if (status == kSqlOk && indicator != -1) {
    report.ok(check, "\"" + escapedForDisplay(text) + "\"");
  } else if (status == kSqlOk || status == kSqlNotFound) {
    report.fail(check,
                status == kSqlOk ? "its text FtxDok is empty"
                                 : "missing in ZIRODORO.Vrs102Whl: failed inserts would be "
                                   "logged without a text",
                insert);
  } else {
    report.fail(check, statusText(session), insert);
  }
}

// --- Clients ------------------------------------------------------------------------

constexpr int kMaxClients = 10000;
// Size of the key buffers including the terminator; nextKey passes it on as the length of its
// output, so every key buffer handed to it must be at least this large.
constexpr int kKeyWidth = 32;

// The clients the client lookup can find, one by one in key order: the
// runtime fetches single rows only, and min() always gives one.
bool nextKey(SqlSession& session, const char* statement, const std::vector<const char*>& inputs,
             char* key) {
  // Past the last key min() still returns a row, but with a null value, and the indicator -1 then
  // ends the walk. A failing statement ends it in the same way. The inputs are copied first, so
  // the output buffer is never read as an input of the same statement.
  std::int16_t indicator = 0;
  std::vector<HostVariable> variables{hostString(key, kKeyWidth, &indicator)};
  std::vector<std::vector<char>> copies;
  for (const char* input : inputs) {
    copies.emplace_back(input, input + std::strlen(input) + 1);
  }
  for (std::vector<char>& copy : copies) {
    variables.push_back(hostString(copy.data(), static_cast<int>(copy.size())));
  }
  return session.run(statement, variables.data(), static_cast<int>(variables.size())) == kSqlOk &&
         indicator != -1;
}

struct ClientKey {
  std::string licence, client;
};

const char kFirstLicence[] =
    "select min(MndLiz) into :b0:b1  from ZIRODORO.Vrs112Mnd where MndKon=0 and MndSta<4";
const char kNextLicence[] =
    "select min(MndLiz) into :b0:b1  from ZIRODORO.Vrs112Mnd where MndKon=0 and MndSta<4 and "
    "MndLiz>:b2";
const char kFirstClient[] =
    "select min(MndNum) into :b0:b1  from ZIRODORO.Vrs112Mnd where MndKon=0 and MndSta<4 and "
    "MndLiz=:b2";
const char kNextClient[] =
    "select min(MndNum) into :b0:b1  from ZIRODORO.Vrs112Mnd where MndKon=0 and MndSta<4 and "
    "MndLiz=:b2 and MndNum>:b3";

// Two nested walks: licences in ascending order and, within each, its clients. For the rows 1/1,
// 1/2 and 3/1 it asks for licence 1, clients 1 and 2, finds no further one, moves to licence 3 and
// so on. The strict ">" guarantees progress and lists duplicate rows once. The limit applies to
// the total, hence the test in both loops.
std::vector<ClientKey> listClients(SqlSession& session) {
  std::vector<ClientKey> clients;
  char licence[kKeyWidth] = {};
  bool more = nextKey(session, kFirstLicence, {}, licence);
  while (more && clients.size() < kMaxClients) {
    char client[kKeyWidth] = {};
    bool clientFound = nextKey(session, kFirstClient, {licence}, client);
    while (clientFound && clients.size() < kMaxClients) {
      clients.push_back({licence, client});
      const std::string previous = client;
      clientFound = nextKey(session, kNextClient, {licence, previous.c_str()}, client);
    }
    const std::string previous = licence;
    more = nextKey(session, kNextLicence, {previous.c_str()}, licence);
  }
  return clients;
}

// Removes trailing blanks, as a fixed-width column would deliver them, for messages and for the
// SQLite file name built from the schema. Text consisting only of blanks becomes empty.
std::string trimmed(const char* text) {
  std::string result = text;
  const std::size_t end = result.find_last_not_of(" \t\r\n");
  return end == std::string::npos ? "" : result.substr(0, end + 1);
}

// Follows the way of a booking: client lookup, switch to the schema found, then the tables there.
// Each step needs the one before it, so the first failure ends the check of this client. The
// session is left in the client's schema.
void checkClient(SqlSession& session, const ClientKey& key, const Settings& settings,
                 const ServiceForm& form, Report& report) {
  const std::string check =
      "client " + escapedForDisplay(key.licence) + "/" + escapedForDisplay(key.client);
  char licence[kLicenceNumberWidth];
  char client[kClientNumberWidth];
  copyText(licence, sizeof licence, key.licence.c_str());
  copyText(client, sizeof client, key.client.c_str());
  char schema[kSchemaWidth] = {};
  if (SQLSelectVrs112Mnd(session, licence, client, schema) != kSqlOk) {
    report.fail(check, "the program's client lookup fails: " + statusText(session),
                "give the client's row in ZIRODORO.Vrs112Mnd its schema name in MndSch");
    return;
  }
  const std::string name = trimmed(schema);
  if (dbSetSchema(session, schema) != kSqlOk) {
    report.fail(check + ", schema " + escapedForDisplay(name), statusText(session),
                "create " + schemaPlaceOf(form, settings.net8.value, name) + " from " +
                    form.scripts + "/client.sql, or correct MndSch of the client");
    return;
  }
  // Goes through both tables even if the first has a problem, so both are reported. The right to
  // insert and the workplace numbers are examined only when both are complete, because those
  // checks query the same tables.
  bool healthy = true;
  for (const Table& table : kClientTables) {
    const std::string problem = tableProblem(session, table.name, table);
    if (problem.empty()) continue;
    healthy = false;
    report.fail(check + ", " + escapedForDisplay(name) + "." + table.name, problem,
                std::string("create it as in ") + form.scripts + "/" + table.script);
  }
  if (!healthy) return;
  report.ok(check, "schema " + escapedForDisplay(name) + " with O1003KSTSTELLE and VRS321BCH");
  checkInsertRight(session, settings, form, check + ", " + escapedForDisplay(name) + ".VRS321BCH",
                   name, "VRS321BCH", report);
  checkWorkplaceZeros(session, check + ", " + escapedForDisplay(name), report);
}

// An empty list counts as a problem, whether no row matches or the first query failed. Afterwards
// the session stands in the schema of the last client that could be switched to, so whatever
// follows must set its own.
void checkClients(SqlSession& session, const Settings& settings, const ServiceForm& form,
                  Report& report) {
  const std::vector<ClientKey> clients = listClients(session);
  if (clients.empty()) {
    report.fail("clients",
                "ZIRODORO.Vrs112Mnd lists no client with MndKon 0 and MndSta below 4: no "
                "booking would find its schema",
                "insert the clients (README: Your own installation)");
    return;
  }
  for (const ClientKey& client : clients) checkClient(session, client, settings, form, report);
  if (clients.size() >= kMaxClients) {
    report.skipped("only the first " + std::to_string(kMaxClients) + " clients were checked");
  }
}

// --- A booking file ------------------------------------------------------------------

void checkBookingFile(SqlSession& session, const char* path, const Settings& settings,
                      Report& report) {
  // The import starts reading in the schema it connected to.
  if (dbSetSchema(session, settings.schemaName.c_str()) != kSqlOk) {
    report.skipped(std::string("source ") + path + ": the session cannot be set to SCHEMA");
    return;
  }
  for (const DryRunFinding& finding : dryRunBookingFile(session, path, settings.schemaName)) {
    switch (finding.kind) {
      case DryRunFinding::Kind::Ok:
        report.ok(finding.check, finding.problem);
        break;
      case DryRunFinding::Kind::Fail:
        report.fail(finding.check, finding.problem, finding.toDo);
        break;
      case DryRunFinding::Kind::Warn:
        report.warn(finding.check, finding.problem, finding.toDo);
        break;
      case DryRunFinding::Kind::Note:
        report.info(finding.check, finding.problem);
        break;
    }
  }
}

}  // namespace

// Returns 0 when the installation can run and 1 when at least one problem was counted. An
// unreadable settings file ends the check at once; later failures let it go on as far as the
// remaining checks still make sense.
int checkInstallation(const char* settingsPath, const InstallationCheckOptions& options,
                      std::FILE* output) {
  Report report(output);
  SqlSession session;
  SettingsFile file;
  if (!readSettingsFile(settingsPath, file, report)) return report.finish();
  Settings settings;
  readAllSettings(file, options, settings, report);

  const ServiceForm* form = nullptr;
  if (settings.net8.usable) {
    form = formOf(settings.net8.value);
    if (form == nullptr) {
      report.fail("NET8 form", "names no database the program knows",
                  unprefixedDirectory(settings.net8.value)
                      ? "if the files are there: dralun-ini set " + file.path + " NET8 sqlite:" +
                            escapedForDisplay(withoutPassword(settings.net8.value))
                      : "store one of: " + knownForms() + " (dralun-ini set " + file.path +
                            " NET8 <service>)");
    } else if (const char* leftOut = backendLeftOutOfBuild(settings.net8.value)) {
      report.fail("NET8 form", std::string(form->what) + ", but " + leftOut,
                  "run a build with that option ON, or store sqlite:DIR (dralun-ini set " +
                      file.path + " NET8 <service>)");
      form = nullptr;
    } else {
      report.ok("NET8 form", form->what);
      if (isSqlite(*form)) warnIfRelative(sqliteDirectory(settings.net8.value), file, report);
    }
  }
  // SCHEMA is not a condition: without it a connection is still possible, and the system tables
  // and clients can be checked. Because of the short circuit below, *form is dereferenced only
  // when it is not null.
  const bool canConnect = form != nullptr && settings.login.usable && settings.pass.usable;
  if (!canConnect || !connectChecked(session, settings, *form, report)) {
    // Covers the paths on which connectChecked was not called or gave up before its own wipe, such
    // as a connect text that is too long.
    wipeSecret(settings.login.value);
    wipeSecret(settings.pass.value);
    report.skipped(std::string("the database checks") +
                   (options.sourcePath != nullptr ? " and the booking file's" : "") +
                   " need a connection: correct the problems above first");
    return report.finish();
  }
  if (settings.schema.usable) checkSchema(session, settings, *form, report);
  checkSystemTables(session, settings, *form, report);
  checkRunLogText(session, report);
  checkClients(session, settings, *form, report);
  if (options.sourcePath != nullptr)
    checkBookingFile(session, options.sourcePath, settings, report);
  // Nothing was written; nothing is committed.
  session.disconnect();
  return report.finish();
}

}  // namespace dralun
