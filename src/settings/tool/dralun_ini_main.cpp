/*
 * Runs the settings tool on the standard streams, after keepOutOfCoreDumps.
 */
#include <cstdio>

#include "settings/core_dumps.h"
#include "settings/settings_tool.h"

int main(int argc, char** argv) {
  keepOutOfCoreDumps();
  return runSettingsTool(argc, argv, stdin, stdout, stderr);
}
