/*
 * Reads a file whole, and replaces one by way of a temporary file in the same directory.
 * replaceFileChecked finishes owner, mode, content and sync on the temporary file before check
 * sees it, and renames after that, so an earlier return leaves the target untouched. Those returns
 * need no cleanup of their own, because TemporaryFile closes and removes what is left.
 */
#include "settings/settings_file_write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/file_replace.h"

namespace dralun {

namespace {

struct TemporaryFile {
  std::string path;
  int descriptor = -1;
  bool renamed = false;
  // path stays empty until mkstemp succeeds, so nothing is removed when no file was created.
  ~TemporaryFile() {
    if (descriptor >= 0) ::close(descriptor);
    if (!path.empty() && !renamed) ::unlink(path.c_str());
  }
};

// A symbolic link stays a link: the file it points to is the one replaced.
std::string resolvedTarget(const std::string& path) {
  struct stat status;
  if (::lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return path;
  char resolved[PATH_MAX];
  if (::realpath(path.c_str(), resolved) == nullptr) return path;
  return resolved;
}

// The error is passed by value, before fprintf can change errno; a 0 becomes EIO so that a failure
// is not returned as success.
int fail(std::FILE* errors, const char* what, const std::string& path, int error) {
  std::fprintf(errors, "dralun-ini: %s %s: %s\n", what, path.c_str(), std::strerror(error));
  return error != 0 ? error : EIO;
}

}  // namespace

int readWholeFile(const std::string& path, std::string& content, bool& exists) {
  content.clear();
  exists = false;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return errno == ENOENT ? 0 : errno;
  exists = true;
  std::vector<char> chunk(65536);
  std::size_t got;
  while ((got = std::fread(chunk.data(), 1, chunk.size(), file)) > 0)
    content.append(chunk.data(), got);
  // Bytes read before the error stay in content.
  const int error = std::ferror(file) ? EIO : 0;
  std::fclose(file);
  return error;
}

int replaceFileChecked(const std::string& path, const std::string& content,
                       const std::function<bool(const std::string& temporaryPath)>& check,
                       std::FILE* errors) {
  const std::string target = resolvedTarget(path);
  struct stat oldStatus;
  const bool targetExists = ::stat(target.c_str(), &oldStatus) == 0;

  TemporaryFile temporary;
  // Beside the target, since rename cannot cross file systems; mkstemp replaces the X's in pattern
  // with the name it created.
  std::string pattern = target + ".dralun-ini.XXXXXX";
  temporary.descriptor = ::mkstemp(&pattern[0]);
  if (temporary.descriptor < 0)
    return fail(errors, "cannot create a temporary file beside", target, errno);
  temporary.path = pattern;

  // Owner and group first: changing them may clear the set-id bits of the mode.
  if (targetExists && ::fchown(temporary.descriptor, oldStatus.st_uid, oldStatus.st_gid) != 0) {
    return fail(errors, "refused: cannot give the new file the owner and group of", target, errno);
  }
  if (targetExists && ::fchmod(temporary.descriptor, oldStatus.st_mode & 07777) != 0) {
    return fail(errors, "cannot set the mode of", temporary.path, errno);
  }
  if (!writeAll(temporary.descriptor, content) || ::fsync(temporary.descriptor) != 0) {
    return fail(errors, "cannot write", temporary.path, errno);
  }
  // Cleared before the close, so that the destructor does not close the same number a second time,
  // even when close fails.
  const int descriptor = temporary.descriptor;
  temporary.descriptor = -1;
  if (::close(descriptor) != 0) return fail(errors, "cannot write", temporary.path, errno);

  // The file is synced and closed by now, so check reads just what would be installed.
  if (!check(temporary.path)) return EINVAL;

  if (::rename(temporary.path.c_str(), target.c_str()) != 0) {
    return fail(errors, "cannot replace", target, errno);
  }
  temporary.renamed = true;
  // A failure here does not undo the replacement, so it is not reported.
  syncDirectory(directoryOf(target));
  return 0;
}

}  // namespace dralun
