// Pieces of replacing a file without ever leaving it half written: a
// temporary file beside it, written whole, synced and renamed over it.
#pragma once

#include <string>

namespace dralun {

// The directory part of `path`: "." without a slash, "/" for a file at the root.
std::string directoryOf(const std::string& path);

// Writes all of `content`, going on after an interrupted write.
bool writeAll(int descriptor, const std::string& content);

// A rename is durable only once its directory is synced.
bool syncDirectory(const std::string& directory);

}  // namespace dralun
