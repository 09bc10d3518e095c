#include "settings/settings_key.h"

#include <cstdlib>

namespace dralun {

namespace {
constexpr char kDefaultSettingsKey[] = "KOLBRIX";
}

const char* settingsKey() {
  // An empty variable is far more often a half-done export than a chosen key,
  // and an empty key would quietly decipher every value to rubbish.
  const char* fromEnvironment = std::getenv("DRALUN_SETTINGS_KEY");
  if (fromEnvironment != nullptr && fromEnvironment[0] != '\0') return fromEnvironment;
  return kDefaultSettingsKey;
}

}  // namespace dralun
