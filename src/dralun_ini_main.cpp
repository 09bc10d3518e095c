// dralun-ini: the settings tool, and "check", which looks at the whole
// installation through the batch program's own reader, runtime and tables.
#include <cstdio>
#include <cstring>

#include "batch/installation_check.h"
#include "settings/core_dumps.h"
#include "settings/settings_tool.h"

namespace dralun {

namespace {

const char kCheckUsage[] =
    "Usage: dralun-ini check <settings-file> [--show-login] [--source <booking-file>]\n"
    "Checks the settings, the connection, the schemas, the tables and columns the batch\n"
    "program uses, the rights it needs and the run-log text, one line per check. With\n"
    "--source it also reads the booking file as the import would and looks every record\n"
    "up (a dry run), naming each record that would not be stored and why. Writes nothing.\n"
    "Exit code 0 when the installation can run (and every record would be stored), 1 when\n"
    "not, 2 on a wrong call.\n";

// `word` is the offending argument, or empty when there is none to name. The returned 2 is the
// exit code the usage text gives for a wrong call, so callers pass it straight on.
int wrongCheckCall(const char* problem, const char* word) {
  std::fprintf(stderr, "dralun-ini check: %s%s\n", problem, word);
  std::fputs(kCheckUsage, stderr);
  return 2;
}

int runCheck(int argc, char** argv) {
  InstallationCheckOptions options;
  const char* settingsPath = nullptr;
  // A separate first pass, so a help option wins wherever it stands: "check --bogus --help" prints
  // the usage to standard output and returns 0.
  for (int i = 2; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(kCheckUsage, stdout);
      return 0;
    }
  }
  for (int i = 2; i < argc; ++i) {
    if (std::strcmp(argv[i], "--show-login") == 0) {
      options.showLogin = true;
    } else if (std::strcmp(argv[i], "--source") == 0) {
      if (i + 1 >= argc) return wrongCheckCall("--source needs a booking file", "");
      // Takes the next word whatever it starts with and steps over it. When the option is
      // repeated, the last file counts.
      options.sourcePath = argv[++i];
    } else if (argv[i][0] == '-') {
      return wrongCheckCall("unknown option ", argv[i]);
    } else if (settingsPath == nullptr) {
      // Words starting with '-' were caught above, so a settings file named -x has to be given as
      // ./-x.
      settingsPath = argv[i];
    } else {
      return wrongCheckCall("more than one settings file: ", argv[i]);
    }
  }
  if (settingsPath == nullptr) return wrongCheckCall("no settings file given", "");
  return checkInstallation(settingsPath, options, stdout);
}

}  // namespace

}  // namespace dralun

int main(int argc, char** argv) {
  // Comes before the branch, so it applies to both the check and the settings tool.
  dralun::keepOutOfCoreDumps();
  // The count is tested before argv[1] is read. Other calls, including one without arguments, go
  // to the settings tool with the full argument list.
  if (argc >= 2 && std::strcmp(argv[1], "check") == 0) return dralun::runCheck(argc, argv);
  return dralun::runSettingsTool(argc, argv, stdin, stdout, stderr);
}
