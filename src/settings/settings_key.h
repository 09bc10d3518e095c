// The cipher key of the settings file's values: the environment variable
// DRALUN_SETTINGS_KEY when it is set and not empty, otherwise the
// installation default.
#pragma once

namespace dralun {

const char* settingsKey();

}  // namespace dralun
