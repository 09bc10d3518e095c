/*
 * Makes and removes test directories, with an empty path standing for a failed creation.
 */
#include "support/temp_directory.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <system_error>

namespace dralun {

std::string makeTempDirectory(const std::string& prefix) {
  std::string pattern = (prefix.empty() ? testing::TempDir() + "dralun_e2e_" : prefix) + "XXXXXX";
  // mkdtemp overwrites the six X's in place, so pattern becomes the real path.
  if (mkdtemp(pattern.data()) == nullptr) {
    ADD_FAILURE() << "mkdtemp failed for " << pattern;
    return "";
  }
  return pattern;
}

void removeDirectory(const std::string& path) {
  if (path.empty()) return;
  // Takes filesystem errors that would otherwise throw out of ~TempDirectory.
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
}

}  // namespace dralun
