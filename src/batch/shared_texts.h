// Texts that many booking records share: a run has a few schema names and a
// few thousand cost centres among its records. Each distinct text is kept
// once; a record holds its number.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>

namespace dralun {

using TextId = std::uint32_t;

// The number of the empty text, so that a cleared record holds empty texts.
constexpr TextId kEmptyText = 0;

class SharedTexts {
 public:
  SharedTexts();
  SharedTexts(const SharedTexts&) = delete;
  SharedTexts& operator=(const SharedTexts&) = delete;

  // The number of `text`, taken from its first copy or given to it now.
  // May throw std::bad_alloc for a new text.
  TextId intern(const char* text);
  // The text of a number `intern` gave; it stays in place for the table's life.
  const char* text(TextId id) const { return texts_[id].c_str(); }
  std::size_t size() const { return texts_.size(); }

 private:
  // A deque, as its elements never move when it grows: the keys below view them.
  std::deque<std::string> texts_;
  std::unordered_map<std::string_view, TextId> ids_;
};

// The table of the run's booking records.
SharedTexts& bookingTexts();

}  // namespace dralun
