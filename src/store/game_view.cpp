/*
 * Joins the library's games with their metadata, overrides, prices and history, and writes the
 * result as JSON in three forms. build_game_views has find_side_entries collect pointers into the
 * store, then copies what each game needs into its own GameView, so the views do not depend on the
 * store afterwards. write_json goes through a JsonWriter, while append_compact_json and
 * append_compact_rows append text directly through one shared function, append_game. The field
 * order is a contract between write_json, append_game and kGameViewColumns: a field added or moved
 * in one must change in the others too.
 */
#include "store/game_view.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>
#include <unordered_map>

namespace kelvora {

namespace {

void write_strings(JsonWriter& w, const std::vector<std::string>& list) {
  w.begin_array();
  for (const auto& s : list) w.value(s);
  w.end_array();
}

// A cover address is these two around the AppID.
constexpr std::string_view kCoverPath = "/steam/apps/";
constexpr std::string_view kCoverFile = "/library_600x900_2x.jpg";

}  // namespace

std::string cover_image_url(std::uint32_t appId) {
  std::string url;
  // The 10 is the longest AppID in digits: 4294967295, the largest 32-bit value.
  url.reserve(kImageCdnBase.size() + kCoverPath.size() + kCoverFile.size() + 10);
  url.append(kImageCdnBase);
  url.append(kCoverPath);
  char digits[16];
  // to_chars writes no terminator, so r.ptr is what marks the end of the digits. Sixteen
  // characters hold any 32-bit number, so the call cannot run out of room.
  auto r = std::to_chars(digits, digits + sizeof digits, appId);
  url.append(digits, r.ptr);
  url.append(kCoverFile);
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

// Walks the map and the sorted keys side by side, and neither position ever moves back. A match
// does not advance the map iterator, so two games with the same key both get the entry. With map
// keys "10", "20" and game keys "10", "10", "30", assign runs twice for "10"; "30" then runs off
// the map's end and the join stops.
template <class M, class F>
void join_sorted(const M& map, const std::vector<std::pair<std::string, std::size_t>>& keys,
                 F&& assign) {
  // A hash map has no key_compare, so passing one fails to compile instead of silently missing
  // entries.
  static_assert(
      requires { typename M::key_compare; }, "the join needs maps ordered by key");
  auto it = map.begin();
  for (const auto& [key, index] : keys) {
    while (it != map.end() && it->first < key) ++it;
    if (it == map.end()) return;
    if (it->first == key) assign(index, it->second);
  }
}

// The result is indexed like store.games, whatever order the keys are sorted in. Its pointers lead
// into the store's maps, so they hold only while those entries stay in place; a null pointer means
// the game has no such entry.
std::vector<SideEntries> find_side_entries(const PersistedStore& store) {
  std::vector<SideEntries> side(store.games.size());
  std::vector<std::pair<std::string, std::size_t>> keys;
  keys.reserve(store.games.size());
  for (std::size_t i = 0; i < store.games.size(); ++i) {
    keys.emplace_back(app_key(store.games[i].appId), i);
  }
  // The sort is by key text, because the maps compare text too: "100" comes before "20". Sorting
  // by the numeric AppID would make the forward-only join miss entries.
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
  // Keeps the tail of a sorted range: 75 points give the last 60, from index 15 on; 3 points give
  // all 3, and an empty range gives an empty list.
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
  // The input is const, so the sort works on a copy. Being stable, it leaves points with equal ts
  // in their stored order.
  std::vector<HistoryPoint> all = points;
  std::stable_sort(all.begin(), all.end(), earlier);
  return newest(all.begin(), all.end());
}

// Every game gets a view even when no side entry exists; the fields concerned then keep the
// defaults of GameView.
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
      // JSON has no number for NaN or infinity, so such a price is left unset. The purchase date
      // is copied either way.
      if (override_->purchasePrice && std::isfinite(*override_->purchasePrice)) {
        v.purchasePrice = override_->purchasePrice;
      }
      v.purchaseDate = override_->purchaseDate;
    }
    if (price) v.currentPrice = *price;
    if (meta) {
      // An empty name leaves the optional unset, so it is written as null and not as an empty
      // string.
      if (!meta->localizedName.empty()) v.localizedName = meta->localizedName;
      v.genres = meta->genres;
      v.categories = meta->categories;
      if (parts.descriptions) v.shortDescription = meta->shortDescription;
      v.releaseDate = meta->releaseDate;
      v.developers = meta->developers;
      v.publishers = meta->publishers;
      // normalize_store turns an invalid fetch time into 0, which here becomes "no time" instead
      // of a date in 1970.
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

// The names are spelled out here instead of being read from kGameViewColumns, so nothing but care
// keeps the two in the same order.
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
  // Fits any 64-bit integer: at most 20 characters, sign included.
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, n);
  out.append(buf, static_cast<std::size_t>(r.ptr - buf));
}

// The texts the rows' lists share (a big library names the same few dozen genres,
// categories and studios thousands of times): each distinct text once, in order of
// first use; the rows hold their indices. The keys view the games' own strings, which
// outlive the table.
class SharedTexts {
 public:
  // try_emplace stores the current size only when the text is new, and that size is exactly the
  // position push_back then fills. "Action", "RPG", "Action" give 0, 1, 0.
  std::size_t index(std::string_view text) {
    const auto [it, added] = ids_.try_emplace(text, texts_.size());
    if (added) texts_.push_back(text);
    return it->second;
  }
  const std::vector<std::string_view>& texts() const { return texts_; }

 private:
  // Views hash and compare by content, so equal texts held by different games share one index. The
  // strings they point into must not change while the table is in use.
  std::unordered_map<std::string_view, std::size_t> ids_;
  std::vector<std::string_view> texts_;
};

// A list of texts: the texts themselves, or with `shared` their indices in it.
void append_strings(std::string& out, const std::vector<std::string>& list, SharedTexts* shared) {
  out += '[';
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (i) out += ',';
    if (shared) {
      append_int(out, shared->index(list[i]));
    } else {
      append_json_string(out, list[i]);
    }
  }
  out += ']';
}

bool is_cover_url(std::string_view url, std::uint32_t appId) {
  char digits[16];
  const auto r = std::to_chars(digits, digits + sizeof digits, appId);
  const std::string_view id(digits, static_cast<std::size_t>(r.ptr - digits));
  // Compares piece by piece, so no address has to be built for each row.
  if (!url.starts_with(kImageCdnBase)) return false;
  url.remove_prefix(kImageCdnBase.size());
  if (!url.starts_with(kCoverPath)) return false;
  url.remove_prefix(kCoverPath.size());
  // The rest after the digits must equal the file part exactly. For AppID 12, an address made for
  // 123 passes starts_with but leaves "3" before the file part, so it is refused.
  return url.starts_with(id) && url.substr(id.size()) == kCoverFile;
}

// One view, keyed ({"appId":…}) or, with `shared`, as a row of bare values ([…]) in
// kGameViewColumns' order. Both shapes come from this one function, so a row always
// lines up with the column names. A row is packed further (see append_compact_rows):
// its text lists as indices into `shared`, its price as an array, and its cover address
// as null when it is the one cover_image_url builds.
void append_game(std::string& out, const GameView& v, SharedTexts* shared) {
  const bool keyed = shared == nullptr;
  std::size_t column = 0;
  // Opens the next column: the comma, then the name in keyed form. It must be called once before
  // each value, in column order. The 20 calls below match the 20 names; one more would read past
  // the end of kGameViewColumns in keyed form.
  const auto next = [&] {
    if (column > 0) out += ',';
    if (keyed) {
      out += '"';
      // Written without escaping, which works because the column names are plain letters and
      // digits.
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
  // Only a row may shorten the address to null, since its reader gets the two halves in "cover".
  // Any other address, even an empty one, is written out as a string.
  if (!keyed && is_cover_url(v.imageUrl, v.appId)) {
    out += "null";
  } else {
    append_json_string(out, v.imageUrl);
  }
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
    // A row drops the names inside the price as well, so the order of these five values is the
    // only thing that tells them apart.
    out += keyed ? "{\"finalPrice\":" : "[";
    append_json_double(out, p.finalPrice);
    out += keyed ? ",\"initialPrice\":" : ",";
    append_json_double(out, p.initialPrice);
    out += keyed ? ",\"discountPercent\":" : ",";
    append_int(out, p.discountPercent);
    out += keyed ? ",\"currency\":" : ",";
    append_json_string(out, p.currency);
    out += keyed ? ",\"fetchedAt\":" : ",";
    append_int(out, p.fetchedAt);
    out += keyed ? '}' : ']';
  } else {
    out += "null";
  }
  next();
  append_strings(out, v.genres, shared);
  next();
  append_strings(out, v.categories, shared);
  next();
  append_json_string(out, v.shortDescription);
  next();
  append_json_string(out, v.releaseDate);
  next();
  append_strings(out, v.developers, shared);
  next();
  append_strings(out, v.publishers, shared);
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
  // Holds 1792 bytes, room for 32 points of the largest allowed size.
  char buf[kMaxPoint * 32];
  char* p = buf;
  for (std::size_t i = 0; i < v.history.size(); ++i) {
    // Checked before each point, so a whole point always fits: the buffer is emptied once more
    // than 1736 of its 1792 bytes are used.
    if (p + kMaxPoint > buf + sizeof buf) {
      out.append(buf, static_cast<std::size_t>(p - buf));
      p = buf;
    }
    if (i) *p++ = ',';
    std::memcpy(p, "{\"ts\":", 6);
    // The limits leave 20 characters for ts and, below, 10 for the minutes, the widths counted in
    // kMaxPoint. Taking ptr as the new position makes the next text follow the last digit
    // directly.
    p = std::to_chars(p + 6, p + 26, v.history[i].ts).ptr;
    std::memcpy(p, ",\"minutes\":", 11);
    p = std::to_chars(p + 11, p + 21, v.history[i].minutes).ptr;
    *p++ = '}';
  }
  // Writes out what the loop left in the buffer. An empty history appends nothing here and comes
  // out as [].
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
    // Passing no table selects the keyed form, with full texts and full cover addresses.
    append_game(out, views[i], nullptr);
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
  // One table serves all rows and all four text lists, so a text used as both a genre and a
  // category has a single index. Writing the rows fills it, which is why "texts" has to come after
  // "rows".
  SharedTexts shared;
  for (std::size_t i = 0; i < views.size(); ++i) {
    if (i) out += ',';
    append_game(out, views[i], &shared);
  }
  out += "],\"texts\":[";
  for (std::size_t i = 0; i < shared.texts().size(); ++i) {
    if (i) out += ',';
    append_json_string(out, shared.texts()[i]);
  }
  out += "],\"cover\":[";
  // The first half ends in a slash and the second begins with one, so a reader only puts the AppID
  // between them: for 620, cover[0] + "620" + cover[1].
  append_json_string(out, std::string(kImageCdnBase) + std::string(kCoverPath));
  out += ',';
  append_json_string(out, kCoverFile);
  out += "]}";
}

}  // namespace kelvora
