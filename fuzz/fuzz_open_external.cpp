// open_external's address building: whatever game name, forum name or AppID the page
// sends, the address stays on its fixed host and path, passes the allowed-host check, and
// the page's text only ever lands inside a form-encoded query value.

#include "commands/openers.hpp"
#include "commands/url.hpp"
#include "fuzz_support.hpp"

using namespace kelvora;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input in(data, size);
  static const char* const kKinds[] = {"apikey", "store", "guide", "tieba"};
  const std::uint8_t flags = in.byte();
  ExternalLinkArgs args;
  if ((flags & 7) < 4) {
    args.kind = kKinds[flags & 7];
  } else {
    args.kind = std::string(in.piece());
  }
  if (flags & 8) args.appId = in.u32();
  if (flags & 16) args.gameName = std::string(in.piece());
  if (flags & 32) args.tiebaForum = std::string(in.piece());

  auto url = build_external_url(args);
  if (!url) {
    FUZZ_CHECK(
        url.error().code == ErrorCode::InvalidInput || url.error().code == ErrorCode::InvalidUrl,
        "code %s", std::string(url.error().code_text()).c_str());
    return 0;
  }
  auto checked = check_external_url(*url);
  FUZZ_CHECK(checked.has_value(), "built address fails the host check: %s (%s)", url->c_str(),
             checked ? "" : checked.error().message().c_str());
  FUZZ_CHECK(fuzz::is_utf8(*url), "address is not UTF-8");
  for (unsigned char c : *url) {
    FUZZ_CHECK(c > 0x20 && c < 0x7F && c != '#' && c != '\\', "raw byte 0x%02x in %s", c,
               url->c_str());
  }
  std::string_view expect;
  if (args.kind == "apikey") expect = "https://steamcommunity.com/dev/apikey";
  if (args.kind == "store") expect = "https://store.steampowered.com/app/";
  if (args.kind == "guide") expect = "https://so.ali213.net/s/s?sub=6&keyword=";
  if (args.kind == "tieba") expect = "https://tieba.baidu.com/f";
  FUZZ_CHECK(!expect.empty() && url->starts_with(expect), "kind %s gave %s", args.kind.c_str(),
             url->c_str());
  return 0;
}
