#include "platform/system_proxy_values.hpp"

#include <gtest/gtest.h>

namespace kelvora::platform {
namespace {

TEST(ProxyAddress, NormalisesOperatingSystemAddresses) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"127.0.0.1:7890", "http://127.0.0.1:7890"},
      {"  proxy:3128 ", "http://proxy:3128"},
      {"[::1]:8080", "http://[::1]:8080"},  // the desktop's IPv6 form
      {"http://a:1", "http://a:1"},
      {"https://a:1", "https://a:1"},
      {"HTTP://a:1", std::nullopt},  // the scheme test is case-sensitive: "://" without http
      {"socks5://a:1080", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {":8080", std::nullopt},  // no host
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(normalize_proxy_address(in), out) << in;
  // The HTTP stacks read a C string: an address must not pass as its prefix.
  EXPECT_EQ(normalize_proxy_address(std::string("proxy:1\0evil", 12)), std::nullopt);
}

TEST(ProxyServerValue, WalkKeepsHttpFirstThenHttpsThenBare) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"http=a:1;https=b:2", "http://a:1"},
      {"https=b:2;http=a:1", "http://a:1"},  // the http entry still wins
      {"a:1", "http://a:1"},
      {"socks=a:1", std::nullopt},
      {"https=b:2", "http://b:2"},
      {"ftp=f:21;https=b:2;socks=s:1", "http://b:2"},
      {"b:2;https=c:3", "http://b:2"},  // the first candidate stays
      {"HTTP = a:1 ; https=b:2", "http://a:1"},
      {"http=;https=b:2", "http://b:2"},              // an empty address is skipped
      {"https=b:2;http=socks5://x:1", std::nullopt},  // http decides, even as nothing
      {"http=a:1;http=z:9", "http://a:1"},            // the walk stopped at the first http
      {"", std::nullopt},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(pick_proxy_server(in), out) << in;
}

std::string utf16(std::u16string_view s, bool terminator = true) {
  std::string out;
  for (char16_t c : s) {
    out += static_cast<char>(c & 0xFF);
    out += static_cast<char>(c >> 8);
  }
  if (terminator) out += std::string("\0\0", 2);
  return out;
}

RegistryValue dword(std::uint32_t v, std::uint32_t type = kRegDword) {
  std::string bytes(4, '\0');
  for (int i = 0; i < 4; ++i) {
    const int shift = type == kRegDwordBigEndian ? 8 * (3 - i) : 8 * i;
    bytes[i] = static_cast<char>((v >> shift) & 0xFF);
  }
  return {type, bytes};
}

TEST(InternetSettings, EnableFlagAndServerValueTypes) {
  const RegistryValue server{kRegSz, utf16(u"http=10.0.0.1:8080;https=10.0.0.2:8443")};
  EXPECT_EQ(parse_internet_settings_proxy(dword(1), server), "http://10.0.0.1:8080");
  EXPECT_EQ(parse_internet_settings_proxy(dword(0), server), std::nullopt);
  EXPECT_EQ(parse_internet_settings_proxy(dword(1, kRegDwordBigEndian), server),
            "http://10.0.0.1:8080");
  // 1 written big-endian but declared little-endian is 0x01000000: still non-zero.
  EXPECT_EQ(parse_internet_settings_proxy(dword(0x01000000), server), "http://10.0.0.1:8080");
  EXPECT_EQ(parse_internet_settings_proxy(RegistryValue{kRegDword, std::string("\1\0", 2)}, server),
            std::nullopt);  // not 4 bytes
  EXPECT_EQ(parse_internet_settings_proxy(RegistryValue{kRegSz, utf16(u"1")}, server),
            std::nullopt);  // not a DWORD
  EXPECT_EQ(parse_internet_settings_proxy(std::nullopt, server), std::nullopt);
  EXPECT_EQ(parse_internet_settings_proxy(dword(1), std::nullopt), std::nullopt);

  EXPECT_EQ(parse_internet_settings_proxy(dword(1), RegistryValue{kRegExpandSz, utf16(u"%P%:1")}),
            "http://%P%:1");  // not expanded
  EXPECT_EQ(parse_internet_settings_proxy(dword(1), RegistryValue{kRegDword, utf16(u"a:1")}),
            std::nullopt);
  EXPECT_EQ(parse_internet_settings_proxy(dword(1), RegistryValue{kRegSz, utf16(u"  \t ")}),
            std::nullopt);
  EXPECT_EQ(parse_internet_settings_proxy(dword(1),
                                          RegistryValue{kRegSz, utf16(u"a:1", false) + "\0\0\0\0"}),
            "http://a:1");  // trailing NULs removed
  EXPECT_EQ(parse_internet_settings_proxy(dword(1), RegistryValue{kRegSz, "\x61\x00\x3a"}),
            std::nullopt);  // odd byte count: not UTF-16
  EXPECT_EQ(parse_internet_settings_proxy(dword(1), RegistryValue{kRegSz, utf16(u"socks=a:1")}),
            std::nullopt);
}

TEST(InternetSettings, MultiStringLinesStayInOnePiece) {
  // Inner NULs become line feeds; a piece is trimmed, so "http=a:1\nb:2" keeps the text
  // after "=" as one address, which is not a URL with a host.
  std::string multi = utf16(u"https=b:2", false) + std::string("\0\0", 2) + utf16(u"x", false) +
                      std::string("\0\0\0\0", 4);
  EXPECT_EQ(parse_internet_settings_proxy(dword(1), RegistryValue{kRegMultiSz, multi}),
            std::nullopt);
  EXPECT_EQ(
      parse_internet_settings_proxy(
          dword(1), RegistryValue{kRegMultiSz, utf16(u"c:3", false) + std::string("\0\0\0\0", 4)}),
      "http://c:3");
}

TEST(Utf16, DecodesSurrogatesAndReplacesLoneOnes) {
  EXPECT_EQ(utf16le_to_utf8(utf16(u"代理", false)), "代理");
  EXPECT_EQ(utf16le_to_utf8(utf16(u"\U0001F600", false)), "\xF0\x9F\x98\x80");
  EXPECT_EQ(utf16le_to_utf8(std::string("\x00\xD8\x41\x00", 4)),
            "\xEF\xBF\xBD"
            "A");
}

}  // namespace
}  // namespace kelvora::platform
