// A stdio stream that closes itself when its owner lets go of it.
#pragma once

#include <cstdio>
#include <memory>

namespace dralun {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

using StdioFile = std::unique_ptr<std::FILE, FileCloser>;

}  // namespace dralun
