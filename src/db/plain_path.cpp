/*
 * True only for exactly "1"; unset, empty or "true" count as off.
 */
#include "db/plain_path.h"

#include <cstdlib>
#include <cstring>

namespace dralun {

bool sqlPlainPathForced() {
  const char* value = std::getenv("DRALUN_PLAIN_PATH");
  return value != nullptr && std::strcmp(value, "1") == 0;
}

}  // namespace dralun
