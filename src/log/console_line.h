// The lines the run prints for every record (a large file gives millions of
// them), written piece by piece: the same bytes as the printf calls they
// replace, without parsing a format each time.
#pragma once

#include <charconv>
#include <cstddef>
#include <cstdio>
#include <initializer_list>
#include <string_view>

namespace dralun {

inline void printPieces(std::initializer_list<std::string_view> pieces) {
  char line[256];
  std::size_t used = 0;
  for (const std::string_view piece : pieces) {
    if (piece.size() > sizeof line - used) {
      std::fwrite(line, 1, used, stdout);
      used = 0;
      if (piece.size() > sizeof line) {
        std::fwrite(piece.data(), 1, piece.size(), stdout);
        continue;
      }
    }
    piece.copy(line + used, piece.size());
    used += piece.size();
  }
  std::fwrite(line, 1, used, stdout);
}

// `number` in decimal, in `digits` (which must outlive its use).
template <std::size_t Size>
std::string_view decimalText(std::size_t number, char (&digits)[Size]) {
  static_assert(Size >= 20, "room for any size_t");
  const std::to_chars_result end = std::to_chars(digits, digits + Size, number);
  return std::string_view(digits, static_cast<std::size_t>(end.ptr - digits));
}

}  // namespace dralun
