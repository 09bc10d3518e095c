#include "log/console_line.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace dralun {

namespace {

// What printPieces writes to standard output, read back from a file.
std::string printed(std::initializer_list<std::string_view> pieces) {
  std::fflush(stdout);
  std::FILE* file = std::tmpfile();
  const int saved = dup(fileno(stdout));
  dup2(fileno(file), fileno(stdout));
  printPieces(pieces);
  std::fflush(stdout);
  dup2(saved, fileno(stdout));
  close(saved);
  std::rewind(file);
  std::string text;
  for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file)) text += static_cast<char>(c);
  std::fclose(file);
  return text;
}

TEST(ConsoleLine, PiecesOfAnySizeAreWrittenInOrder) {
  char digits[24];
  EXPECT_EQ(printed({"[", decimalText(1234567, digits), "]: <", "", "> eingelesen.\n"}),
            "[1234567]: <> eingelesen.\n");
  EXPECT_EQ(decimalText(0, digits), "0");
  // Pieces that fill the line buffer exactly, overflow it, or exceed it alone.
  const std::string full(256, 'a'), spill(200, 'b'), huge(1000, 'c');
  EXPECT_EQ(printed({full, "x"}), full + "x");
  EXPECT_EQ(printed({spill, spill, "y"}), spill + spill + "y");
  EXPECT_EQ(printed({"<", huge, ">"}), "<" + huge + ">");
}

}  // namespace

}  // namespace dralun
