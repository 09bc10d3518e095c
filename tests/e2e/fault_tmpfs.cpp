#include "fault_tmpfs.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "support/temp_directory.h"

namespace dralun {

TmpfsMount::TmpfsMount(int kibibytes) {
  path_ = makeTempDirectory("/tmp/dralun-tmpfs-");
  if (path_.empty()) return;
  const std::string options = "size=" + std::to_string(kibibytes) + "k,mode=0755";
  if (mount("tmpfs", path_.c_str(), "tmpfs", 0, options.c_str()) != 0) {
    problem_ = "cannot mount a tmpfs on " + path_ + ": " + std::strerror(errno);
    return;
  }
  mounted_ = true;
}

TmpfsMount::~TmpfsMount() {
  if (mounted_) umount2(path_.c_str(), MNT_DETACH);
  if (!path_.empty()) rmdir(path_.c_str());
}

bool TmpfsMount::fill(long spareBytes) {
  const std::string filler = path_ + "/filler";
  const int descriptor = open(filler.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  if (descriptor < 0) return false;
  std::vector<char> block(65536, 'x');
  // Ever smaller writes, down to single bytes: a tmpfs counts whole pages.
  for (std::size_t size = block.size(); size > 0; size /= 2) {
    while (write(descriptor, block.data(), size) == static_cast<ssize_t>(size)) {
    }
  }
  const bool full = errno == ENOSPC;
  if (spareBytes > 0) {
    const off_t end = lseek(descriptor, 0, SEEK_END);
    if (ftruncate(descriptor, end > spareBytes ? end - spareBytes : 0) != 0) {
      close(descriptor);
      return false;
    }
  }
  close(descriptor);
  return full;
}

void TmpfsMount::makeRoom() {
  std::remove((path_ + "/filler").c_str());
}

bool TmpfsMount::remountReadOnly() {
  return mount("tmpfs", path_.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) == 0;
}

bool TmpfsMount::remountWritable() {
  return mount("tmpfs", path_.c_str(), "tmpfs", MS_REMOUNT, nullptr) == 0;
}

}  // namespace dralun
