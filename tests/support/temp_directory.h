// Temporary directories for the tests: one way to make and remove them.
#pragma once

#include <string>

namespace dralun {

// A new empty directory whose name is `prefix` and six random characters;
// with no prefix, under the test temp directory. Empty, after a test
// failure, when it cannot be made.
std::string makeTempDirectory(const std::string& prefix = "");
// Removes it with all it holds; a path that is empty or gone is no fault.
void removeDirectory(const std::string& path);

// A temporary directory for as long as the object lives.
class TempDirectory {
 public:
  explicit TempDirectory(const std::string& prefix = "") : path_(makeTempDirectory(prefix)) {}
  ~TempDirectory() { removeDirectory(path_); }
  TempDirectory(const TempDirectory&) = delete;
  TempDirectory& operator=(const TempDirectory&) = delete;

  const std::string& path() const { return path_; }
  bool made() const { return !path_.empty(); }

 private:
  std::string path_;
};

}  // namespace dralun
