// Build-time check of the title library: the same strict reading the program does on
// first use, so a defective file fails the build instead of stopping the program.
//
//   kelvora-titles-check <titles.json>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "titles/title_library.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <titles.json>\n", argv[0]);
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "%s: cannot read %s\n", argv[0], argv[1]);
    return 1;
  }
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto lib = kelvora::parse_title_library(text);
  if (!lib) {
    std::fprintf(stderr, "%s: %s: %s\n", argv[1],
                 std::string(kelvora::kInvalidTitleLibraryMessage).c_str(),
                 lib.error().message.c_str());
    return 1;
  }
  return 0;
}
