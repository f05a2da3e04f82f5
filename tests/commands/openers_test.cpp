/*
 * Follows an external link from its kind and optional fields to an address, and on to the desktop.
 * The table and length tests call build_external_url and check_external_url directly. The command
 * tests send JSON through the fixture and then read what its opener recorded. Each address the
 * table expects must also pass the host check, so the builder and the list of allowed hosts have
 * to change together.
 */
#include "commands/openers.hpp"

#include <gtest/gtest.h>

#include "fixture.hpp"

namespace kelvora {
namespace {

using testing::CommandFixture;

// A row sets one of url and error. The loop branches on url alone and reads error only when url is
// null.
struct LinkCase {
  const char* name;
  // Filled by position: kind, appId, game name, forum name.
  ExternalLinkArgs args;
  const char* url;    // expected address, or nullptr
  const char* error;  // expected INVALID_INPUT text, or nullptr
};

TEST(ExternalLinks, AddressesAreBuiltFromFixedPartsAndEncoded) {
  // The encoding is the one for form data: a space becomes +, and * - . _ stay, but ~ becomes %7E.
  // An & inside a name has to become %26, or the site would read the rest of the name as another
  // parameter.
  const LinkCase cases[] = {
      {"apikey",
       {"apikey", std::nullopt, std::nullopt, std::nullopt},
       "https://steamcommunity.com/dev/apikey",
       nullptr},
      {"apikey ignores the game",
       {"apikey", 620u, "Portal 2", "portal"},
       "https://steamcommunity.com/dev/apikey",
       nullptr},
      {"store",
       {"store", 1245620u, std::nullopt, std::nullopt},
       "https://store.steampowered.com/app/1245620/",
       nullptr},
      {"store without appId", {"store", std::nullopt, "x", std::nullopt}, nullptr, "缺少 AppID。"},
      {"store appId 0", {"store", 0u, std::nullopt, std::nullopt}, nullptr, "AppID 无效。"},
      {"guide: space and ampersand",
       {"guide", 1u, "Rock & Roll Racing", std::nullopt},
       "https://so.ali213.net/s/s?sub=6&keyword=Rock+%26+Roll+Racing",
       nullptr},
      {"guide: UTF-8 bytes and the unreserved set",
       {"guide", std::nullopt, "黑神话 a*b-c.d_e~f/g", std::nullopt},
       "https://so.ali213.net/s/s?sub=6&keyword=%E9%BB%91%E7%A5%9E%E8%AF%9D+a*b-c.d_e%7Ef%2Fg",
       nullptr},
      {"guide: control characters are cleaned away",
       {"guide", std::nullopt, "\r\nHades\x01 ", std::nullopt},
       "https://so.ali213.net/s/s?sub=6&keyword=Hades",
       nullptr},
      {"guide: nothing left",
       {"guide", 1u, " \x01\x02\r ", std::nullopt},
       nullptr,
       "缺少游戏名称。"},
      {"guide: no name", {"guide", 1u, std::nullopt, std::nullopt}, nullptr, "缺少游戏名称。"},
      {"tieba: forum",
       {"tieba", 1u, "Hades", "哈迪斯"},
       "https://tieba.baidu.com/f?kw=%E5%93%88%E8%BF%AA%E6%96%AF&ie=utf-8",
       nullptr},
      {"tieba: blank forum falls back to the name",
       {"tieba", 1u, "It Takes Two", "   "},
       "https://tieba.baidu.com/f/search/res?ie=utf-8&qw=It+Takes+Two",
       nullptr},
      {"tieba: no forum",
       {"tieba", 1u, "Q&A=1", std::nullopt},
       "https://tieba.baidu.com/f/search/res?ie=utf-8&qw=Q%26A%3D1",
       nullptr},
      {"tieba: neither", {"tieba", 1u, "  ", std::nullopt}, nullptr, "缺少贴吧吧名或游戏名称。"},
      {"kind is compared exactly",
       {"Store", 620u, std::nullopt, std::nullopt},
       nullptr,
       "未知的跳转类型。"},
      {"unknown kind",
       {"javascript", std::nullopt, std::nullopt, std::nullopt},
       nullptr,
       "未知的跳转类型。"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto url = build_external_url(c.args);
    if (c.url) {
      ASSERT_TRUE(url) << url.error().message();
      EXPECT_EQ(*url, c.url);
      // A host added to the builder but not to the allowed list fails here.
      EXPECT_TRUE(check_external_url(*url));
    } else {
      ASSERT_FALSE(url);
      // Compares the whole error, so a change of code or of wording both show up.
      EXPECT_EQ(url.error(), AppError::invalid_input(c.error));
    }
  }
}

TEST(ExternalLinks, NameLimitsCountCharactersNotBytes) {
  // 160 characters for a guide search, 100 for a forum search.
  std::string name;
  // This character is three bytes in UTF-8 and each byte is written as %XX, so one character adds
  // nine bytes to the address. 160 of them make 1440 bytes and 100 make 900; a limit counted in
  // bytes would stop after about a third of that.
  for (int i = 0; i < 200; ++i) name += "字";
  auto guide = build_external_url({"guide", std::nullopt, name, std::nullopt});
  ASSERT_TRUE(guide);
  EXPECT_EQ(guide->size(),
            std::string("https://so.ali213.net/s/s?sub=6&keyword=").size() + 160 * 9);
  auto tieba = build_external_url({"tieba", std::nullopt, name, std::nullopt});
  ASSERT_TRUE(tieba);
  EXPECT_EQ(tieba->size(),
            std::string("https://tieba.baidu.com/f/search/res?ie=utf-8&qw=").size() + 100 * 9);
}

TEST(ExternalLinks, OnlyHttpsOnTheFourHostsMayBeOpened) {
  // The host has to match as a whole. One refused row has an allowed name as the start of a longer
  // host, another has it before the @, where it is user information and the real host follows. The
  // scheme is judged before the host: the file: address gets the HTTPS message though its host is
  // not listed either.
  struct {
    const char* url;
    const char* error;  // nullptr = allowed
  } cases[] = {
      {"https://steamcommunity.com/dev/apikey", nullptr},
      {"https://store.steampowered.com/app/1/", nullptr},
      {"https://so.ali213.net/s/s?sub=6&keyword=x", nullptr},
      {"https://tieba.baidu.com/f?kw=x&ie=utf-8", nullptr},
      {"http://store.steampowered.com/app/1/", "只允许 HTTPS 链接。"},
      {"file:///etc/passwd", "只允许 HTTPS 链接。"},
      {"https://evil.example/", "目标域名不在白名单内。"},
      {"https://store.steampowered.com.evil.example/", "目标域名不在白名单内。"},
      {"https://steamcommunity.com@evil.example/", "目标域名不在白名单内。"},
      {"not a url", "URL 格式无效。"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    auto ok = check_external_url(c.url);
    if (!c.error) {
      EXPECT_TRUE(ok);
    } else {
      ASSERT_FALSE(ok);
      EXPECT_EQ(ok.error(), AppError::invalid_url(c.error));
    }
  }
}

TEST(OpenExternal, HandsTheCheckedAddressToTheDesktop) {
  CommandFixture f;
  auto r = f.call("open_external",
                  R"({"kind":"guide","appId":null,"gameName":"A B&C","tiebaForum":null})");
  ASSERT_EQ(r.kind, CommandOutcome::Kind::Ok) << r.json;
  EXPECT_EQ(r.json, "null");
  // Stops the test when nothing was opened, since the next line reads element 0.
  ASSERT_EQ(f.opener.opened.size(), 1u);
  EXPECT_EQ(f.opener.opened[0], "https://so.ali213.net/s/s?sub=6&keyword=A+B%26C");
}

TEST(OpenExternal, RefusedInputOpensNothing) {
  CommandFixture f;
  auto r = f.call("open_external", R"({"kind":"store"})");
  ASSERT_EQ(r.kind, CommandOutcome::Kind::Failed);
  EXPECT_EQ(r.json, R"({"code":"INVALID_INPUT","message":"缺少 AppID。"})");
  // The missing AppID is found while the address is built, before the opener is called.
  EXPECT_TRUE(f.opener.opened.empty());
}

TEST(OpenExternal, DesktopRefusalIsAnIoError) {
  CommandFixture f;
  // Makes the opener refuse with this text, which the command must append to its own message.
  f.opener.failWith = "No application is registered as handling this file";
  auto r = f.call("open_external", R"({"kind":"apikey"})");
  ASSERT_EQ(r.kind, CommandOutcome::Kind::Failed);
  EXPECT_EQ(
      r.error->message(),
      "本地数据读写失败：无法唤起默认浏览器: No application is registered as handling this file");
}

}  // namespace
}  // namespace kelvora
