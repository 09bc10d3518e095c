// Replacing the settings file without ever leaving it half written: the new
// content goes to a temporary file beside it, is checked, synced and renamed
// over the old file in one step.
#pragma once

#include <cstdio>
#include <functional>
#include <string>

namespace dralun {

// Reads the whole file. Returns 0 and sets `exists` to false for a missing
// file (content empty); returns errno for any other failure.
int readWholeFile(const std::string& path, std::string& content, bool& exists);

// Writes `content` to a temporary file beside `path` (mode 0600 for a new
// file, the old file's owner, group and mode otherwise), lets `check` look at
// the temporary file, and only when it agrees renames it over `path`. Every
// failure, among them an owner or group that cannot be kept, leaves `path` as
// it was and is described on `errors`. Returns 0 on success.
int replaceFileChecked(const std::string& path, const std::string& content,
                       const std::function<bool(const std::string& temporaryPath)>& check,
                       std::FILE* errors);

}  // namespace dralun
