// Throwaway settings files for the settings tests.
#pragma once

#include <string>

namespace dralun {

// A fresh directory under the system's temporary directory, removed with its
// files when the object goes.
class TemporaryDirectory {
 public:
  TemporaryDirectory();
  ~TemporaryDirectory();
  TemporaryDirectory(const TemporaryDirectory&) = delete;
  TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;

  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

void writeFileBytes(const std::string& path, const std::string& content);
std::string readFileBytes(const std::string& path);
bool fileExists(const std::string& path);
// Names of the entries of a directory, "." and ".." left out.
int directoryEntryCount(const std::string& path);

// A value line's hex text for `plain` under the installation's key.
std::string enciphered(const std::string& plain);

}  // namespace dralun
