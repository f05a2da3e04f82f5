/*
 * Checks that base64_encode and base64_decode undo each other on padded text and that bad padding,
 * line ends and the URL-safe alphabet are refused.
 */
#include "platform/secret.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace kelvora::platform {
namespace {

TEST(Base64, EncodesAndDecodesStrictly) {
  // The bytes 00 FF FE split into the 6-bit values 0, 15, 63 and 62, giving "AP/+".
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},        {"f", "Zg=="},        {"fo", "Zm8="},
      {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {std::string("\x00\xff\xfe", 3), "AP/+"},
  };
  for (const auto& [plain, text] : cases) {
    EXPECT_EQ(base64_encode(plain), text);
    EXPECT_EQ(base64_decode(text), plain);
  }
  for (const char* bad : {"Zg=", "Z===", "Zg==Zg==", "Zm9v\n", "Zm-v", "=Zg="}) {
    EXPECT_EQ(base64_decode(bad), std::nullopt) << bad;
  }
}

}  // namespace
}  // namespace kelvora::platform
