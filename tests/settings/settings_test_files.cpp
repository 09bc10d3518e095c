/*
 * Creates, inspects and removes the scratch directories and files of the settings tests, and
 * enciphers values under the key that settingsKey() gives, so stored and expected texts agree.
 */
#include "settings_test_files.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

#include "settings/blowfish.h"
#include "settings/settings_key.h"

namespace dralun {

TemporaryDirectory::TemporaryDirectory() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern =
      std::string(base != nullptr && base[0] != '\0' ? base : "/tmp") + "/dralun-settings-XXXXXX";
  // mkdtemp overwrites the six X's in place, so it needs the string's own writable buffer, and
  // path_ takes the name only once it is final.
  if (::mkdtemp(&pattern[0]) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TemporaryDirectory::~TemporaryDirectory() {
  if (DIR* directory = ::opendir(path_.c_str())) {
    while (const dirent* entry = ::readdir(directory)) {
      const std::string name = entry->d_name;
      // Unlinks files only; the rmdir at the end succeeds just when the directory is empty.
      if (name != "." && name != "..") ::unlink(file(name).c_str());
    }
    ::closedir(directory);
  }
  ::rmdir(path_.c_str());
}

void writeFileBytes(const std::string& path, const std::string& content) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << content;
}

std::string readFileBytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

bool fileExists(const std::string& path) {
  struct stat status;
  return ::stat(path.c_str(), &status) == 0;
}

int directoryEntryCount(const std::string& path) {
  int count = 0;
  // A directory that cannot be opened counts as 0.
  if (DIR* directory = ::opendir(path.c_str())) {
    while (const dirent* entry = ::readdir(directory)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") ++count;
    }
    ::closedir(directory);
  }
  return count;
}

std::string enciphered(const std::string& plain) {
  return encryptSetting(plain, settingsKey());
}

}  // namespace dralun
