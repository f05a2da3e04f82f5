#include "steam/app_details.hpp"

#include <gtest/gtest.h>

namespace kelvora {
namespace {

constexpr std::int64_t kNow = 1'750'000'000;

Result<AppDetails> parse(const std::string& member, std::uint32_t appId = 570) {
  return parse_app_details("{\"" + std::to_string(appId) + "\":" + member + "}", appId, kNow);
}

TEST(AppDetails, AddressAndLabel) {
  SteamEndpoints e{"https://api.example", "https://store.example"};
  EXPECT_EQ(app_details_url(e, 570),
            "https://store.example/api/appdetails?appids=570&cc=cn&l=zh-CN");
  EXPECT_EQ(app_details_label(570), "商店 AppID 570");
}

TEST(AppDetails, AnswerLevelFailures) {
  struct Case {
    std::string body;
    AppError error;
  };
  const AppError noMember = AppError::storefront_error("商店响应缺少 AppID 数据。");
  const AppError notAvailable = AppError::storefront_error("该游戏在当前区域没有可用的商店数据。");
  const AppError noData = AppError::storefront_error("商店响应缺少 data 字段。");
  const AppError notJson = AppError::steam_error("商店 AppID 570 返回格式异常，可能被网关拦截。");
  const Case cases[] = {
      {"{}", noMember},
      {"[]", noMember},
      {"null", noMember},
      {R"({"440":{"success":true,"data":{}}})", noMember},
      {R"({"570":{"success":false}})", notAvailable},
      {R"({"570":{"success":"true","data":{}}})", notAvailable},
      {R"({"570":{"data":{}}})", notAvailable},
      {R"({"570":null})", notAvailable},
      {R"({"570":[]})", notAvailable},
      {R"({"570":{"success":true}})", noData},
      {"<!DOCTYPE html><html>Captive portal</html>", notJson},
      {"", notJson},
  };
  for (const Case& c : cases) {
    auto r = parse_app_details(c.body, 570, kNow);
    ASSERT_FALSE(r) << c.body;
    EXPECT_EQ(r.error(), c.error) << c.body;
  }
  EXPECT_EQ(notAvailable.message(), "商店数据暂时不可用：该游戏在当前区域没有可用的商店数据。");
}

TEST(AppDetails, ReadsMetadataAndSkipsMalformedMembers) {
  auto r = parse(R"({"success":true,"data":{
      "is_free":"yes",
      "genres":[{"id":"1","description":"动作"},{"id":"2"},"冒险",{"description":7}],
      "categories":{"description":"x"},
      "short_description":"短描述",
      "release_date":{"coming_soon":false,"date":"2013 年 7 月 9 日"},
      "developers":["Valve",3,null,"Other"],
      "publishers":"Valve",
      "name":" 刀塔2 "}})");
  ASSERT_TRUE(r) << r.error().message();
  const AppMetadata& m = r->metadata;
  EXPECT_FALSE(m.isFree);
  EXPECT_EQ(m.genres, std::vector<std::string>{"动作"});
  EXPECT_TRUE(m.categories.empty());
  EXPECT_EQ(m.shortDescription, "短描述");
  EXPECT_EQ(m.releaseDate, "2013 年 7 月 9 日");
  EXPECT_EQ(m.developers, (std::vector<std::string>{"Valve", "Other"}));
  EXPECT_TRUE(m.publishers.empty());
  EXPECT_EQ(m.fetchedAt, kNow);
  EXPECT_EQ(m.localizedName, " 刀塔2 ");  // cleaned later, with the other texts
  EXPECT_FALSE(r->price);                 // paid (not free) and no price_overview
}

TEST(AppDetails, LocalizedNameOnlyFromAStringName) {
  const std::pair<const char*, const char*> cases[] = {
      {R"("空洞骑士")", "空洞骑士"},
      {R"("")", ""},
      {"null", ""},
      {"570", ""},
      {R"(["空洞骑士"])", ""},
      {R"({"zh":"空洞骑士"})", ""},
  };
  for (const auto& [name, expected] : cases) {
    auto r = parse(std::string(R"({"success":true,"data":{"name":)") + name +
                   R"(,"short_description":"x"}})");
    ASSERT_TRUE(r) << name;
    EXPECT_EQ(r->metadata.localizedName, expected) << name;
    EXPECT_EQ(r->metadata.shortDescription, "x") << name;  // the rest still reads
  }
}

TEST(AppDetails, DataThatIsNotAnObjectGivesDefaults) {
  for (const char* data : {"null", "[]", "\"x\""}) {
    auto r = parse(std::string(R"({"success":true,"data":)") + data + "}");
    ASSERT_TRUE(r) << data;
    EXPECT_EQ(r->metadata, (AppMetadata{{}, {}, "", "", {}, {}, false, kNow, ""})) << data;
    EXPECT_FALSE(r->price) << data;
  }
}

TEST(AppDetails, PriceRules) {
  struct Case {
    const char* data;
    std::optional<PriceSnapshot> price;
  };
  const PriceSnapshot zero{0.0, 0.0, 0, "CNY", kNow};
  const Case cases[] = {
      {R"({"price_overview":{"final":4800,"initial":9600,"discount_percent":50,"currency":"CNY"}})",
       PriceSnapshot{48.0, 96.0, 50, "CNY", kNow}},
      {R"({"price_overview":{"final":9600,"initial":4800,"discount_percent":0,"currency":"CNY"}})",
       PriceSnapshot{96.0, 96.0, 0, "CNY", kNow}},  // initial raised to final
      {R"({"price_overview":{"final":1999,"discount_percent":150}})",
       PriceSnapshot{19.99, 19.99, 100, "CNY", kNow}},
      {R"({"price_overview":{"final":19.99,"initial":3000,"discount_percent":-5,"currency":""}})",
       PriceSnapshot{0.0, 30.0, 0, "", kNow}},  // a fraction gives 0; an empty currency stays
      {R"({"price_overview":{"final":-100,"initial":-200,"discount_percent":"10","currency":5}})",
       PriceSnapshot{0.0, 0.0, 0, "CNY", kNow}},
      {R"({"price_overview":{"final":"4800","initial":"9600"}})",
       PriceSnapshot{0.0, 0.0, 0, "CNY", kNow}},
      {R"({"price_overview":{"final":4800,"initial":5000.5}})",
       PriceSnapshot{48.0, 48.0, 0, "CNY", kNow}},
      {R"({"price_overview":null})", zero},
      {R"({"price_overview":[1,2]})", zero},
      {R"({"is_free":true})", zero},  // free without a price
      {R"({"is_free":true,"price_overview":{"final":100}})",
       PriceSnapshot{1.0, 1.0, 0, "CNY", kNow}},
      {R"({"is_free":false})", std::nullopt},
      {R"({})", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.data);
    auto r = parse(std::string(R"({"success":true,"data":)") + c.data + "}");
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(r->price, c.price);
  }
}

}  // namespace
}  // namespace kelvora
