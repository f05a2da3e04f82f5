// The decoder against zlib, which encodes every kind of block and the three wrappers.

#include "steam/content_decoding.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>

namespace kelvora {
namespace {

// `data` compressed by zlib; windowBits 31 gives gzip, 15 a zlib stream, -15 bare deflate.
std::string deflate_with_zlib(const std::string& data, int level, int windowBits, int strategy) {
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, level, Z_DEFLATED, windowBits, 9, strategy), Z_OK);
  std::string out(deflateBound(&z, data.size()) + 64, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

std::vector<std::string> samples() {
  std::mt19937 rng(7);
  std::string random(70'000, '\0');
  for (char& c : random) c = static_cast<char>(rng());
  std::string words;
  const char* vocabulary[] = {"appid", "name", "游戏", "price", "genres", "\"", ":", ",", "{", "}"};
  while (words.size() < 200'000) words += vocabulary[rng() % 10];
  return {"", "x", std::string(100'000, 'a'), random, words};
}

TEST(ContentDecoding, AgreesWithZlib) {
  struct Mode {
    int level;
    int strategy;
  };
  const Mode modes[] = {{0, Z_DEFAULT_STRATEGY},
                        {1, Z_DEFAULT_STRATEGY},
                        {6, Z_DEFAULT_STRATEGY},
                        {9, Z_DEFAULT_STRATEGY},
                        {6, Z_FIXED},
                        {6, Z_HUFFMAN_ONLY},
                        {6, Z_RLE}};
  for (const std::string& data : samples()) {
    for (const Mode& m : modes) {
      SCOPED_TRACE(testing::Message()
                   << data.size() << " bytes, level " << m.level << ", strategy " << m.strategy);
      EXPECT_EQ(decode_content("gzip", deflate_with_zlib(data, m.level, 31, m.strategy)), data);
      EXPECT_EQ(decode_content("deflate", deflate_with_zlib(data, m.level, 15, m.strategy)), data);
      EXPECT_EQ(decode_content("deflate", deflate_with_zlib(data, m.level, -15, m.strategy)), data);
    }
  }
}

TEST(ContentDecoding, EveryTruncationOfAStreamIsRefused) {
  const std::string data = samples()[4].substr(0, 5000);
  const std::string gz = deflate_with_zlib(data, 9, 31, Z_DEFAULT_STRATEGY);
  for (std::size_t n = 0; n < gz.size(); ++n) {
    EXPECT_EQ(decode_content("gzip", gz.substr(0, n)), std::nullopt) << n;
  }
}

TEST(ContentDecoding, OutputUpToTheLimitOnly) {
  // Zeros shrink about a thousandfold: a small answer that would fill the memory.
  const std::string full(kMaxDecodedBody, '\0');
  EXPECT_EQ(decode_content("gzip", deflate_with_zlib(full, 9, 31, Z_DEFAULT_STRATEGY)), full);
  EXPECT_EQ(decode_content("gzip", deflate_with_zlib(full + '\0', 9, 31, Z_DEFAULT_STRATEGY)),
            std::nullopt);
}

}  // namespace
}  // namespace kelvora
