/*
 * Numbers texts by their place in texts_, with ids_ leading from a text back to its number.
 */
#include "batch/shared_texts.h"

namespace dralun {

SharedTexts::SharedTexts() {
  texts_.emplace_back();
  ids_.emplace(texts_.back(), kEmptyText);
}

TextId SharedTexts::intern(const char* text) {
  const auto known = ids_.find(text);
  if (known != ids_.end()) return known->second;
  const auto id = static_cast<TextId>(texts_.size());
  texts_.emplace_back(text);
  try {
    ids_.emplace(texts_.back(), id);
  } catch (...) {
    // A text left without a key would be stored again under a second number.
    texts_.pop_back();
    throw;
  }
  return id;
}

SharedTexts& bookingTexts() {
  static SharedTexts texts;
  return texts;
}

}  // namespace dralun
