#include <cstdio>

#include "settings/settings_tool.h"

int main(int argc, char** argv) {
  return runSettingsTool(argc, argv, stdin, stdout, stderr);
}
