#include "steam/content_decoding.hpp"

#include <gtest/gtest.h>

#include <string>

namespace kelvora {
namespace {

std::string bytes(std::initializer_list<unsigned> list) {
  std::string out;
  for (unsigned b : list) out += static_cast<char>(b);
  return out;
}

// What the body below becomes with gzip -9 (one member, dynamic Huffman codes).
const std::string kGzipDynamic = std::string(
    "\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\x03\x65\xd3\x31\x6a\x03\x31\x14\x84\xe1\xab\x04\xd5\x2e"
    "\x34\xf3\x56\x5a\x69\xaf\x12\x52\x18\xe2\xc2\xe0\x04\x83\xdd\x19\xf7\xe9\x72\x1d\x9f\xc8\xe7"
    "\x48\xd2\x04\x8d\xa6\x13\xfc\x53\x7d\xe8\xdd\xd2\xfe\x7c\x3e\x1d\x2f\xd7\xb4\xbd\xde\xfe\xde"
    "\xc7\xf7\xb4\xe5\x5d\xfa\xdc\x7f\x1c\xd2\x96\x9e\x8f\xc7\xf3\xeb\xfb\x25\xa7\xfb\xee\xbf\xae"
    "\x73\xc5\x58\xb1\xcc\x99\x63\x26\xe6\x1c\x92\xdb\x9c\x97\x31\x47\x99\x73\x19\xf3\xc2\x39\x57"
    "\xc9\x7d\xce\xeb\x98\x4b\x9d\x73\x1b\x73\x8d\x39\x77\x51\x31\x34\xa8\x9a\xb3\x89\x5b\x33\x37"
    "\x08\x5c\x37\x38\x88\x5c\x37\x39\x08\x1d\xb2\xd9\x41\xf0\x00\xd3\x43\xd5\x81\xf9\x41\x00\x41"
    "\x13\x84\x10\x22\xcc\x10\x5d\x3f\x8f\x29\x32\xeb\xc0\x18\xa9\xdf\xaf\xf8\xff\x13\x47\x54\x83"
    "\x64\xe8\xc0\x24\xa9\x92\xab\x49\x52\x25\x9b\x49\x52\x25\x9b\x49\x52\x25\xbb\x49\x52\x24\x99"
    "\x4d\x92\x5d\xef\xcc\x24\x23\xeb\xc0\x24\x43\x24\x49\x93\x0c\x3d\xe5\xf0\x5b\xd6\x63\x0e\x93"
    "\x0c\x91\xe4\x62\x92\x21\x92\x2c\x26\x19\x55\x07\x26\x19\x22\xc9\x6a\x92\xa1\x92\xab\x49\xc6"
    "\xaf\xe4\xdb\xfd\x07\xe3\xdc\xfc\x6c\x1a\x05\x00\x00",
    266);

std::string app_list() {
  std::string body = R"({"applist":[)";
  for (int i = 0; i < 40; ++i) {
    if (i) body += ',';
    body +=
        R"({"appid":)" + std::to_string(i * 7) + R"(,"name":"游戏 )" + std::to_string(i) + "\"}";
  }
  return body + "]}";
}

TEST(ContentDecoding, KnownStreamsOfEachKind) {
  EXPECT_EQ(decode_content("gzip", kGzipDynamic), app_list());
  EXPECT_EQ(decode_content("X-GZIP", kGzipDynamic), app_list());
  // zlib stream, fixed Huffman codes.
  const std::string zlibFixed = bytes({0x78, 0x01, 0xcb, 0x48, 0xcd, 0xc9, 0xc9, 0x57, 0xc8, 0x40,
                                       0x90, 0x00, 0x3a, 0x2e, 0x06, 0x7d});
  EXPECT_EQ(decode_content("deflate", zlibFixed), "hello hello hello");
  // A bare deflate stream, as some servers send for "deflate".
  EXPECT_EQ(decode_content("deflate", bytes({0x4b, 0x4c, 0x4a, 0x4e, 0x84, 0x21, 0x00})),
            "abcabcabcabc");
  // Stored blocks: one with "ab", then a final one with "c".
  const std::string stored =
      bytes({0x00, 0x02, 0x00, 0xfd, 0xff, 'a', 'b', 0x01, 0x01, 0x00, 0xfe, 0xff, 'c'});
  std::size_t used = 0;
  EXPECT_EQ(inflate_raw(stored, used), "abc");
  EXPECT_EQ(used, stored.size());
  // Codings listed in the order they were applied come off from the last.
  EXPECT_EQ(decode_content("identity, gzip", kGzipDynamic), app_list());
  EXPECT_EQ(decode_content("", "plain"), "plain");
  EXPECT_EQ(decode_content("identity", "plain"), "plain");
}

TEST(ContentDecoding, DamagedOrUnknownGivesNothing) {
  std::string badCrc = kGzipDynamic;
  badCrc[badCrc.size() - 6] ^= 1;
  std::string badLength = kGzipDynamic;
  badLength[badLength.size() - 1] ^= 1;
  std::string flipped = kGzipDynamic;
  flipped[40] ^= 0x10;
  const std::pair<const char*, std::string> cases[] = {
      {"gzip", "not gzip at all"},
      {"gzip", kGzipDynamic.substr(0, 100)},                      // cut short
      {"gzip", kGzipDynamic.substr(0, kGzipDynamic.size() - 4)},  // no length
      {"gzip", badCrc},
      {"gzip", badLength},
      {"gzip", flipped},
      {"gzip", ""},
      {"deflate", "\x78\x01\xff"},
      {"deflate", bytes({0x00, 0x02, 0x00, 0x00, 0x00, 'a', 'b'})},  // LEN and NLEN disagree
      {"deflate", bytes({0x07})},                                    // reserved block type
      {"br", "anything"},
      {"gzip, compress", kGzipDynamic},
  };
  for (const auto& [encoding, body] : cases) {
    EXPECT_EQ(decode_content(encoding, body), std::nullopt) << encoding << " " << body.size();
  }
}

TEST(ContentDecoding, ConcatenatedMembersAndTrailingBytes) {
  EXPECT_EQ(decode_content("gzip", kGzipDynamic + kGzipDynamic), app_list() + app_list());
  // Bytes after the last member that start no other are left alone.
  EXPECT_EQ(decode_content("gzip", kGzipDynamic + "\n"), app_list());
}

}  // namespace
}  // namespace kelvora
