/*
 * Checks that settingsKey() looks up DRALUN_SETTINGS_KEY at each call and falls back to a fixed
 * key when the variable is unset or empty, while a guard object puts the process environment back
 * afterwards.
 */
#include "settings/settings_key.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>
#include <string>

namespace dralun {

namespace {

class EnvironmentKeyRestorer {
 public:
  EnvironmentKeyRestorer() {
    if (const char* value = ::getenv("DRALUN_SETTINGS_KEY")) saved_ = value;
  }
  ~EnvironmentKeyRestorer() {
    if (saved_) {
      ::setenv("DRALUN_SETTINGS_KEY", saved_->c_str(), 1);
    } else {
      ::unsetenv("DRALUN_SETTINGS_KEY");
    }
  }

 private:
  // Empty means the variable was unset, which the destructor restores differently from a variable
  // set to an empty string.
  std::optional<std::string> saved_;
};

}  // namespace

TEST(SettingsKeyTest, EnvironmentKeyWhenSetAndNotEmpty) {
  EnvironmentKeyRestorer restorer;
  const struct {
    const char* environment;  // nullptr: unset
    const char* key;
  } cases[] = {{nullptr, "KOLBRIX"}, {"", "KOLBRIX"}, {"Werk-7 key", "Werk-7 key"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.environment == nullptr ? "unset" : c.environment);
    if (c.environment == nullptr) {
      ::unsetenv("DRALUN_SETTINGS_KEY");
    } else {
      ::setenv("DRALUN_SETTINGS_KEY", c.environment, 1);
    }
    EXPECT_EQ(std::string(settingsKey()), c.key);
  }
}

}  // namespace dralun
