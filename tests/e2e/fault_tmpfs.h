// A small tmpfs of a test's own (root only), for a file system that fills
// up or turns read-only under a running program.
#pragma once

#include <string>

namespace dralun {

class TmpfsMount {
 public:
  explicit TmpfsMount(int kibibytes);
  ~TmpfsMount();
  TmpfsMount(const TmpfsMount&) = delete;
  TmpfsMount& operator=(const TmpfsMount&) = delete;

  bool mounted() const { return mounted_; }
  // Why it is not mounted.
  const std::string& problem() const { return problem_; }
  const std::string& path() const { return path_; }
  // Writes a filler file until the file system has no byte left, then
  // frees `spareBytes` of it again.
  bool fill(long spareBytes = 0);
  // Removes the filler file.
  void makeRoom();
  bool remountReadOnly();
  bool remountWritable();

 private:
  std::string path_;
  bool mounted_ = false;
  std::string problem_;
};

}  // namespace dralun
