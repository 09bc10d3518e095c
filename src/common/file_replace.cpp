/*
 * Wraps the POSIX calls that write content whole and make a directory entry durable, with failure
 * reported as false.
 */
#include "common/file_replace.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace dralun {

std::string directoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  // For "/a" the slash is at 0 and the substring would be empty.
  return slash == 0 ? "/" : path.substr(0, slash);
}

bool writeAll(int descriptor, const std::string& content) {
  std::size_t written = 0;
  while (written < content.size()) {
    const ssize_t result = ::write(descriptor, content.data() + written, content.size() - written);
    if (result < 0 && errno == EINTR) continue;
    if (result <= 0) return false;
    // A write may take fewer bytes than asked; the next one starts after them.
    written += static_cast<std::size_t>(result);
  }
  return true;
}

bool syncDirectory(const std::string& directory) {
  const int descriptor = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY);
  if (descriptor < 0) return false;
  const bool synced = ::fsync(descriptor) == 0;
  ::close(descriptor);
  return synced;
}

}  // namespace dralun
