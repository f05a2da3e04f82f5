// Strict reading of the demo document. Kept apart from the rest of the demo so that the
// build-time check can use exactly this code with nothing but the JSON reader.

#include <string>
#include <string_view>

#include "commands/demo.hpp"
#include "lib/json_reader.hpp"

namespace kelvora {

void read_json(json::ValueReader& v, DemoPrice& p) {
  v.object([&](json::ObjectReader& o) {
    o.required("finalPrice", p.finalPrice);
    o.required("initialPrice", p.initialPrice);
    o.required("discountPercent", p.discountPercent);
    o.required("currency", p.currency);
  });
}

void read_json(json::ValueReader& v, DemoGame& g) {
  v.object([&](json::ObjectReader& o) {
    o.required("appId", g.appId);
    o.required("name", g.name);
    o.optional("localizedName", g.localizedName);
    o.required("playtimeHours", g.playtimeHours);
    o.optional("weeksHours", g.weeksHours, 0.0);
    o.optional("lastPlayedDaysAgo", g.lastPlayedDaysAgo, std::int64_t{0});
    o.optional("firstSeenDaysAgo", g.firstSeenDaysAgo, std::int64_t{0});
    o.optional("purchasePrice", g.purchasePrice);
    o.optional("purchaseDate", g.purchaseDate);
    o.optional("currentPrice", g.currentPrice);
    o.optional("genres", g.genres);
    o.optional("categories", g.categories);
    o.optional("shortDescription", g.shortDescription);
    o.optional("releaseDate", g.releaseDate);
    o.optional("developers", g.developers);
    o.optional("publishers", g.publishers);
  });
}

namespace {

// The data file's own profile decoder is lenient; the demo's four fields are required.
void read_demo_profile(json::ValueReader& v, PlayerProfile& p) {
  v.object([&](json::ObjectReader& o) {
    o.required("steamId", p.steamId);
    o.required("personaName", p.personaName);
    o.required("avatarUrl", p.avatarUrl);
    o.required("profileUrl", p.profileUrl);
  });
}

}  // namespace

std::expected<DemoFile, std::string> parse_demo(std::string_view text) {
  DemoFile demo;
  auto r = json::read_document(text, [&](json::ValueReader& root) {
    root.object([&](json::ObjectReader& o) {
      o.field("profile", true, [&](json::ValueReader& p) { read_demo_profile(p, demo.profile); });
      o.required("games", demo.games);
    });
  });
  if (!r) return std::unexpected(std::move(r.error().message));
  return demo;
}

}  // namespace kelvora
