#include "store/game_view.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

namespace kelvora {

namespace {

void write_strings(JsonWriter& w, const std::vector<std::string>& list) {
  w.begin_array();
  for (const auto& s : list) w.value(s);
  w.end_array();
}

}  // namespace

std::string cover_image_url(std::uint32_t appId) {
  std::string url;
  url.reserve(kImageCdnBase.size() + 48);
  url.append(kImageCdnBase);
  url.append("/steam/apps/");
  char digits[16];
  auto r = std::to_chars(digits, digits + sizeof digits, appId);
  url.append(digits, r.ptr);
  url.append("/library_600x900_2x.jpg");
  return url;
}

namespace {

// The side entries of each game. All four maps are ordered by the same key text, so one
// sorted pass over the games' keys finds every entry without a tree search per lookup.
struct SideEntries {
  const AppMetadata* meta = nullptr;
  const GameOverride* override_ = nullptr;
  const PriceSnapshot* price = nullptr;
  const std::vector<HistoryPoint>* points = nullptr;
};

template <class M, class F>
void join_sorted(const M& map, const std::vector<std::pair<std::string, std::size_t>>& keys,
                 F&& assign) {
  static_assert(
      requires { typename M::key_compare; }, "the join needs maps ordered by key");
  auto it = map.begin();
  for (const auto& [key, index] : keys) {
    while (it != map.end() && it->first < key) ++it;
    if (it == map.end()) return;
    if (it->first == key) assign(index, it->second);
  }
}

std::vector<SideEntries> find_side_entries(const PersistedStore& store) {
  std::vector<SideEntries> side(store.games.size());
  std::vector<std::pair<std::string, std::size_t>> keys;
  keys.reserve(store.games.size());
  for (std::size_t i = 0; i < store.games.size(); ++i) {
    keys.emplace_back(app_key(store.games[i].appId), i);
  }
  std::sort(keys.begin(), keys.end());
  join_sorted(store.metadata, keys,
              [&](std::size_t i, const AppMetadata& m) { side[i].meta = &m; });
  join_sorted(store.overrides, keys,
              [&](std::size_t i, const GameOverride& o) { side[i].override_ = &o; });
  join_sorted(store.prices, keys,
              [&](std::size_t i, const PriceSnapshot& p) { side[i].price = &p; });
  join_sorted(store.history, keys,
              [&](std::size_t i, const std::vector<HistoryPoint>& h) { side[i].points = &h; });
  return side;
}

}  // namespace

std::vector<HistoryPoint> view_history(const std::vector<HistoryPoint>& points) {
  const auto earlier = [](const HistoryPoint& a, const HistoryPoint& b) { return a.ts < b.ts; };
  const auto newest = [](auto first, auto last) {
    const auto count = last - first;
    const auto keep =
        std::min<std::ptrdiff_t>(count, static_cast<std::ptrdiff_t>(kViewHistoryPoints));
    return std::vector<HistoryPoint>(last - keep, last);
  };
  // The store keeps its lists sorted, but the view must hold even if one is not.
  if (std::is_sorted(points.begin(), points.end(), earlier)) {
    return newest(points.begin(), points.end());
  }
  std::vector<HistoryPoint> all = points;
  std::stable_sort(all.begin(), all.end(), earlier);
  return newest(all.begin(), all.end());
}

std::vector<GameView> build_game_views(const PersistedStore& store, GameViewParts parts) {
  std::vector<GameView> views;
  views.reserve(store.games.size());
  const std::vector<SideEntries> side = find_side_entries(store);
  for (std::size_t i = 0; i < store.games.size(); ++i) {
    const StoredGame& game = store.games[i];
    const AppMetadata* meta = side[i].meta;
    const GameOverride* override_ = side[i].override_;
    const PriceSnapshot* price = side[i].price;
    const std::vector<HistoryPoint>* points = side[i].points;

    GameView& v = views.emplace_back();
    v.appId = game.appId;
    v.name = game.name;
    v.playtimeMinutes = game.playtimeMinutes;
    v.playtime2weeksMinutes = game.playtime2weeksMinutes;
    v.lastPlayed = game.lastPlayed;
    v.firstSeenAt = game.firstSeenAt;
    v.imageUrl = cover_image_url(game.appId);
    if (override_) {
      if (override_->purchasePrice && std::isfinite(*override_->purchasePrice)) {
        v.purchasePrice = override_->purchasePrice;
      }
      v.purchaseDate = override_->purchaseDate;
    }
    if (price) v.currentPrice = *price;
    if (meta) {
      if (!meta->localizedName.empty()) v.localizedName = meta->localizedName;
      v.genres = meta->genres;
      v.categories = meta->categories;
      if (parts.descriptions) v.shortDescription = meta->shortDescription;
      v.releaseDate = meta->releaseDate;
      v.developers = meta->developers;
      v.publishers = meta->publishers;
      if (meta->fetchedAt > 0) v.metadataUpdatedAt = meta->fetchedAt;
    }
    if (points && parts.history) v.history = view_history(*points);
    // The store's flag comes first; otherwise a price of nothing, before and after any
    // discount, means free.
    v.isFree =
        (meta && meta->isFree) || (price && price->finalPrice <= 0.0 && price->initialPrice <= 0.0);
  }
  return views;
}

void write_json(JsonWriter& w, const GameView& v) {
  w.begin_object();
  w.member("appId", v.appId);
  w.member("name", v.name);
  w.member("localizedName", v.localizedName);
  w.member("playtimeMinutes", v.playtimeMinutes);
  w.member("playtime2weeksMinutes", v.playtime2weeksMinutes);
  w.member("lastPlayed", v.lastPlayed);
  w.member("firstSeenAt", v.firstSeenAt);
  w.member("imageUrl", v.imageUrl);
  w.member("purchasePrice", v.purchasePrice);
  w.member("purchaseDate", v.purchaseDate);
  w.key("currentPrice");
  if (v.currentPrice) {
    const PriceSnapshot& p = *v.currentPrice;
    w.begin_object();
    w.member("finalPrice", p.finalPrice);
    w.member("initialPrice", p.initialPrice);
    w.member("discountPercent", p.discountPercent);
    w.member("currency", p.currency);
    w.member("fetchedAt", p.fetchedAt);
    w.end_object();
  } else {
    w.null();
  }
  w.key("genres");
  write_strings(w, v.genres);
  w.key("categories");
  write_strings(w, v.categories);
  w.member("shortDescription", v.shortDescription);
  w.member("releaseDate", v.releaseDate);
  w.key("developers");
  write_strings(w, v.developers);
  w.key("publishers");
  write_strings(w, v.publishers);
  w.member("metadataUpdatedAt", v.metadataUpdatedAt);
  w.key("history");
  w.begin_array();
  for (const HistoryPoint& h : v.history) {
    w.begin_object();
    w.member("ts", h.ts);
    w.member("minutes", h.minutes);
    w.end_object();
  }
  w.end_array();
  w.member("isFree", v.isFree);
  w.end_object();
}

void write_json(JsonWriter& w, const std::vector<GameView>& views) {
  w.begin_array();
  for (const auto& v : views) write_json(w, v);
  w.end_array();
}

namespace {

template <class Int>
void append_int(std::string& out, Int n) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, n);
  out.append(buf, static_cast<std::size_t>(r.ptr - buf));
}

void append_strings(std::string& out, const std::vector<std::string>& list) {
  out += '[';
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (i) out += ',';
    append_json_string(out, list[i]);
  }
  out += ']';
}

// One view, keyed ({"appId":…}) or as a row of bare values ([…]) in kGameViewColumns'
// order. Both shapes come from this one function, so a row always lines up with the
// column names.
void append_game(std::string& out, const GameView& v, bool keyed) {
  std::size_t column = 0;
  const auto next = [&] {
    if (column > 0) out += ',';
    if (keyed) {
      out += '"';
      out += kGameViewColumns[column];
      out += "\":";
    }
    ++column;
  };
  out += keyed ? '{' : '[';
  next();
  append_int(out, v.appId);
  next();
  append_json_string(out, v.name);
  next();
  if (v.localizedName) {
    append_json_string(out, *v.localizedName);
  } else {
    out += "null";
  }
  next();
  append_int(out, v.playtimeMinutes);
  next();
  append_int(out, v.playtime2weeksMinutes);
  next();
  append_int(out, v.lastPlayed);
  next();
  append_int(out, v.firstSeenAt);
  next();
  append_json_string(out, v.imageUrl);
  next();
  if (v.purchasePrice) {
    append_json_double(out, *v.purchasePrice);
  } else {
    out += "null";
  }
  next();
  if (v.purchaseDate) {
    append_json_string(out, *v.purchaseDate);
  } else {
    out += "null";
  }
  next();
  if (v.currentPrice) {
    const PriceSnapshot& p = *v.currentPrice;
    out += "{\"finalPrice\":";
    append_json_double(out, p.finalPrice);
    out += ",\"initialPrice\":";
    append_json_double(out, p.initialPrice);
    out += ",\"discountPercent\":";
    append_int(out, p.discountPercent);
    out += ",\"currency\":";
    append_json_string(out, p.currency);
    out += ",\"fetchedAt\":";
    append_int(out, p.fetchedAt);
    out += '}';
  } else {
    out += "null";
  }
  next();
  append_strings(out, v.genres);
  next();
  append_strings(out, v.categories);
  next();
  append_json_string(out, v.shortDescription);
  next();
  append_json_string(out, v.releaseDate);
  next();
  append_strings(out, v.developers);
  next();
  append_strings(out, v.publishers);
  next();
  if (v.metadataUpdatedAt) {
    append_int(out, *v.metadataUpdatedAt);
  } else {
    out += "null";
  }
  next();
  out += '[';
  // Points go through a small buffer: this list is most of the payload's bytes.
  constexpr std::size_t kMaxPoint = 56;  // ,{"ts":<20 digits>,"minutes":<10 digits>} is 49
  char buf[kMaxPoint * 32];
  char* p = buf;
  for (std::size_t i = 0; i < v.history.size(); ++i) {
    if (p + kMaxPoint > buf + sizeof buf) {
      out.append(buf, static_cast<std::size_t>(p - buf));
      p = buf;
    }
    if (i) *p++ = ',';
    std::memcpy(p, "{\"ts\":", 6);
    p = std::to_chars(p + 6, p + 26, v.history[i].ts).ptr;
    std::memcpy(p, ",\"minutes\":", 11);
    p = std::to_chars(p + 11, p + 21, v.history[i].minutes).ptr;
    *p++ = '}';
  }
  out.append(buf, static_cast<std::size_t>(p - buf));
  out += ']';
  next();
  out += v.isFree ? "true" : "false";
  out += keyed ? '}' : ']';
}

}  // namespace

void append_compact_json(std::string& out, const std::vector<GameView>& views) {
  out += '[';
  for (std::size_t i = 0; i < views.size(); ++i) {
    if (i) out += ',';
    append_game(out, views[i], true);
  }
  out += ']';
}

void append_compact_rows(std::string& out, const std::vector<GameView>& views) {
  out += "{\"columns\":[";
  for (std::size_t i = 0; i < kGameViewColumns.size(); ++i) {
    if (i) out += ',';
    append_json_string(out, kGameViewColumns[i]);
  }
  out += "],\"rows\":[";
  for (std::size_t i = 0; i < views.size(); ++i) {
    if (i) out += ',';
    append_game(out, views[i], false);
  }
  out += "]}";
}

}  // namespace kelvora
