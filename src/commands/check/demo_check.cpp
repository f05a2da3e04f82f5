// Build-time check of the demo library: the same strict reading `load_demo` does, so a
// defective document fails the build instead of the command.
//
//   kelvora-demo-check <demo_library.json>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "commands/demo.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <demo_library.json>\n", argv[0]);
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "%s: cannot read %s\n", argv[0], argv[1]);
    return 1;
  }
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto demo = kelvora::parse_demo(text);
  if (!demo) {
    std::fprintf(stderr, "%s: %s%s\n", argv[1], std::string(kelvora::kDemoParseFailure).c_str(),
                 demo.error().c_str());
    return 1;
  }
  return 0;
}
