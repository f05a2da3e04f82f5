/*
 * Repairs a PersistedStore in place so that its texts, numbers, dates and lists stay within fixed
 * limits. normalize_store handles the games first and notes their AppIDs in a set, which later
 * decides which ranking exclusions and enrichment attempts may stay. Metadata, overrides, prices
 * and history need only a valid key, so they can outlive their game's place in the library. Bad
 * values are clamped, reset or dropped, depending on the field. Text cleaning rests on one strict
 * UTF-8 decoder.
 */
#include "store/normalize.hpp"

#include <algorithm>
#include <cmath>
#include <unordered_set>

namespace kelvora {

namespace {

// Decodes one UTF-8 scalar value at s[i]; returns its length, 0 for an invalid sequence.
std::size_t decode_utf8(std::string_view s, std::size_t i, char32_t& cp) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  }
  std::size_t len;
  char32_t min;
  // The first byte gives the length and its own bits of the value; min is the smallest value that
  // really needs that length.
  if ((b0 & 0xE0) == 0xC0) {
    len = 2;
    cp = b0 & 0x1F;
    min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3;
    cp = b0 & 0x0F;
    min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4;
    cp = b0 & 0x07;
    min = 0x10000;
  } else {
    return 0;
  }
  if (i + len > s.size()) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return 0;
    // Each following byte adds six bits: E2 82 AC goes from 0x02 to 0x82 to 0x20AC.
    cp = (cp << 6) | (b & 0x3F);
  }
  // Refuses values written longer than needed, such as C0 AF for a slash (0x2F, below 0x80), as
  // well as surrogates and values past the end of Unicode.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

// Tab and newline are allowed. Carriage return is not, so Windows line ends come out as plain
// newlines.
bool is_control(char32_t c) {
  return (c <= 0x1F && c != 0x09 && c != 0x0A) || (c >= 0x7F && c <= 0x9F);
}

// Unicode White_Space property.
bool is_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// Length of the valid UTF-8 scalar value ending at s[end-1], 0 if none.
std::size_t last_char(std::string_view s, std::size_t end, char32_t& cp) {
  for (std::size_t len = 1; len <= 4 && len <= end; ++len) {
    const auto b = static_cast<unsigned char>(s[end - len]);
    if ((b & 0xC0) == 0x80) continue;
    // The character must end exactly at `end`. In C3 A9 A9 the first byte starts a two-byte
    // character, but the walk back took three bytes, so the result is 0.
    return decode_utf8(s, end - len, cp) == len ? len : 0;
  }
  return 0;
}

}  // namespace

// Returns a view into the caller's text, so it lives only as long as that text. Invalid bytes
// count as non-space and stop the trimming.
std::string_view trim_unicode(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    char32_t cp;
    const std::size_t len = decode_utf8(text, begin, cp);
    if (len == 0 || !is_space(cp)) break;
    begin += len;
  }
  std::size_t end = text.size();
  while (end > begin) {
    char32_t cp;
    const std::size_t len = last_char(text, end, cp);
    if (len == 0 || !is_space(cp)) break;
    end -= len;
  }
  return text.substr(begin, end - begin);
}

// maxChars counts the characters kept, not bytes; dropped bytes and control characters use none of
// it. Trimming comes after the cut, so leading spaces do count: with a limit of 3, "  abc" is cut
// to "  a" and ends as "a".
std::string clean_text(std::string_view text, std::size_t maxChars) {
  std::string out;
  out.reserve(std::min(text.size(), maxChars * 4));
  std::size_t kept = 0;
  std::size_t i = 0;
  while (i < text.size() && kept < maxChars) {
    char32_t cp;
    const std::size_t len = decode_utf8(text, i, cp);
    if (len == 0) {
      ++i;  // not UTF-8: drop the byte
      continue;
    }
    if (!is_control(cp)) {
      out.append(text.data() + i, len);
      ++kept;
    }
    i += len;
  }
  const std::string_view trimmed = trim_unicode(out);
  if (trimmed.size() == out.size()) return out;
  return std::string(trimmed);
}

namespace {

// clean_text without copying when the text is already clean (the usual case on load).
void clean_in_place(std::string& text, std::size_t maxChars) {
  std::size_t chars = 0;
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n) {
    const auto b = static_cast<unsigned char>(text[i]);
    // Printable ASCII needs no decoding. Tab, newline and everything else take the slower path
    // below.
    if (b >= 0x20 && b < 0x7F) {
      ++i;
    } else {
      char32_t cp;
      const std::size_t len = decode_utf8(text, i, cp);
      if (len == 0 || is_control(cp)) {
        text = clean_text(text, maxChars);
        return;
      }
      i += len;
    }
    // Triggers only on the first character past the limit: with 3, "abc" stays and "abcd" goes to
    // clean_text to be cut.
    if (++chars > maxChars) {
      text = clean_text(text, maxChars);
      return;
    }
  }
  const std::string_view trimmed = trim_unicode(text);
  // The view points into text itself, so a new string is built before the old one is replaced.
  if (trimmed.size() != text.size()) text = std::string(trimmed);
}

void clean_list_in_place(std::vector<std::string>& list, std::size_t maxItems,
                         std::size_t maxChars) {
  // The cut comes before the cleaning, so blanks and duplicates among the first maxItems use up
  // places that later items do not fill.
  if (list.size() > maxItems) list.resize(maxItems);
  std::size_t kept = 0;
  for (std::size_t i = 0; i < list.size(); ++i) {
    clean_in_place(list[i], maxChars);
    // Compares cleaned texts with the kept front part of the list, so items that differ only in
    // outer spaces count as duplicates. "RPG", "", "RPG", "Indie" becomes "RPG", "Indie".
    if (list[i].empty() || std::find(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(kept),
                                     list[i]) != list.begin() + static_cast<std::ptrdiff_t>(kept)) {
      continue;
    }
    // Skips moving a string onto itself, which could lose its content.
    if (kept != i) list[kept] = std::move(list[i]);
    ++kept;
  }
  list.resize(kept);
}

}  // namespace

// Follows the same rules as clean_list_in_place but leaves its input untouched.
std::vector<std::string> clean_list(const std::vector<std::string>& list, std::size_t maxItems,
                                    std::size_t maxChars) {
  std::vector<std::string> out;
  const std::size_t n = std::min(list.size(), maxItems);
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    std::string c = clean_text(list[i], maxChars);
    if (c.empty() || std::find(out.begin(), out.end(), c) != out.end()) continue;
    out.push_back(std::move(c));
  }
  return out;
}

// A leading plus sign, leading zeros and the value 0 are accepted. Checking the range after each
// digit keeps value from overflowing however long the key is: 4294967295 passes, 4294967296 does
// not.
bool is_valid_app_key(std::string_view key) {
  if (!key.empty() && key.front() == '+') key.remove_prefix(1);
  if (key.empty()) return false;
  std::uint64_t value = 0;
  for (char c : key) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > 0xFFFFFFFFull) return false;
  }
  return true;
}

// Halves round away from zero. 12.346 becomes 1234.6, then 1235, then 12.35; NaN and infinity pass
// through, so callers check for them.
double round_cents(double value) {
  return std::round(value * 100.0) / 100.0;
}

bool is_calendar_date(std::string_view text) {
  // Three runs of digits separated by single hyphens.
  long parts[3] = {0, 0, 0};
  std::size_t i = 0;
  for (int p = 0; p < 3; ++p) {
    const std::size_t start = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
      // Nine digits fit even where long has 32 bits. Leading zeros are optional, so "2024-2-9" is
      // accepted.
      if (i - start >= 9) return false;  // absurdly long numbers
      parts[p] = parts[p] * 10 + (text[i] - '0');
      ++i;
    }
    if (i == start) return false;
    if (p < 2) {
      if (i >= text.size() || text[i] != '-') return false;
      ++i;
    }
  }
  if (i != text.size()) return false;
  const long y = parts[0], m = parts[1], d = parts[2];
  if (m < 1 || m > 12 || d < 1) return false;
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // 2024 and 2000 are leap years, 1900 is not; so "2024-02-29" passes and "2023-02-29" fails.
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  const long maxDay = (m == 2 && leap) ? 29 : kDays[m - 1];
  return d <= maxDay;
}

namespace {

// Applies `fix` to every entry and removes those for which it returns true.
template <class Map, class Fix>
void fix_entries(Map& map, Fix fix) {
  for (auto it = map.begin(); it != map.end();) {
    if (fix(it->first, it->second)) {
      // erase returns the next entry; the old iterator is no longer valid and must not be
      // advanced.
      it = map.erase(it);
    } else {
      ++it;
    }
  }
}

void trim_in_place(std::string& s) {
  const std::string_view t = trim_unicode(s);
  if (t.size() != s.size()) s = std::string(t);
}

void normalize_history(std::vector<HistoryPoint>& points) {
  // With only positive times left, the division by 86400 below gives the UTC day.
  std::erase_if(points, [](const HistoryPoint& p) { return p.ts < 1; });
  if (!std::is_sorted(points.begin(), points.end(),
                      [](const HistoryPoint& a, const HistoryPoint& b) { return a.ts < b.ts; })) {
    // Stable, so of two points with the same ts the one stored later also wins below.
    std::stable_sort(points.begin(), points.end(),
                     [](const HistoryPoint& a, const HistoryPoint& b) { return a.ts < b.ts; });
  }
  // Compact in place: one point per UTC day, the later one winning.
  std::size_t out = 0;
  for (std::size_t i = 0; i < points.size(); ++i) {
    HistoryPoint p = points[i];
    p.minutes = std::min(p.minutes, kMaxPlaytimeMinutes);
    // Looking at the last kept point is enough because the list is sorted. 86399 is day 0, while
    // 86400 and 100000 are both day 1, so the latter replaces the former.
    if (out > 0 && points[out - 1].ts / 86400 == p.ts / 86400) {
      points[out - 1] = p;
    } else {
      points[out++] = p;
    }
  }
  points.resize(out);
  if (points.size() > kMaxHistoryPoints) {
    // Drops from the front, so the oldest days go first.
    points.erase(points.begin(),
                 points.begin() + static_cast<std::ptrdiff_t>(points.size() - kMaxHistoryPoints));
  }
}

}  // namespace

void normalize_appearance(std::string& theme, std::string& accent) {
  if (theme != "system" && theme != "light" && theme != "dark") theme = "system";
  if (accent != "violet" && accent != "brass" && accent != "forest" && accent != "wine" &&
      accent != "ink") {
    accent = "violet";
  }
}

void normalize_store(PersistedStore& s, std::int64_t now) {
  s.version = 1;
  if (s.createdAt < 1) s.createdAt = now;

  auto& st = s.settings;
  normalize_appearance(st.theme, st.accent);
  if (std::isfinite(st.valueThreshold)) {
    // Works in whole cents, from 0.10 to 4.99: 0.05 becomes 0.10 and 7.5 becomes 4.99.
    const double cents = std::clamp(std::round(st.valueThreshold * 100.0), 10.0, 499.0);
    st.valueThreshold = cents / 100.0;
  } else {
    st.valueThreshold = 2.0;
  }
  trim_in_place(st.steamId);
  trim_in_place(st.apiKey);
  trim_in_place(st.proxyUrl);

  std::unordered_set<std::uint32_t> kept;
  kept.reserve(s.games.size());
  std::vector<StoredGame> games;
  games.reserve(s.games.size());
  for (auto& g : s.games) {
    // insert both records the AppID and reports a repeat, so the first entry of a game wins. AppID
    // 0 is dropped.
    if (g.appId == 0 || !kept.insert(g.appId).second) continue;
    clean_in_place(g.name, 160);
    if (g.name.empty()) g.name = "App " + std::to_string(g.appId);
    g.playtimeMinutes = std::min(g.playtimeMinutes, kMaxPlaytimeMinutes);
    // Must follow the clamp of the total, which is the upper limit here: 130 recent minutes
    // against a total of 100 become 100.
    g.playtime2weeksMinutes = std::min(g.playtime2weeksMinutes, g.playtimeMinutes);
    if (g.lastPlayed < 1) g.lastPlayed = 0;
    if (g.firstSeenAt < 1) g.firstSeenAt = now;
    games.push_back(std::move(g));
  }
  s.games = std::move(games);

  auto& ids = s.rankingFilter.excludedAppIds;
  std::erase_if(ids, [&](std::uint32_t id) { return !kept.contains(id); });
  // unique removes only neighbours, so the list is sorted first. As a result the cap below cuts
  // the highest AppIDs.
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  if (ids.size() > 10'000) ids.resize(10'000);

  fix_entries(s.metadata, [](const std::string& key, AppMetadata& m) {
    if (!is_valid_app_key(key)) return true;
    clean_in_place(m.localizedName, 160);
    clean_list_in_place(m.genres, 16, 60);
    clean_list_in_place(m.categories, 30, 80);
    clean_list_in_place(m.developers, 10, 100);
    clean_list_in_place(m.publishers, 10, 100);
    clean_in_place(m.shortDescription, 4000);
    clean_in_place(m.releaseDate, 40);
    if (m.fetchedAt < 1) m.fetchedAt = 0;
    // An entry without genres, categories and description is removed, even if it still has a name
    // or studios.
    return m.genres.empty() && m.categories.empty() && m.shortDescription.empty();
  });

  fix_entries(s.overrides, [](const std::string& key, GameOverride& o) {
    if (!is_valid_app_key(key)) return true;
    if (o.purchasePrice) {
      const double p = *o.purchasePrice;
      if (std::isfinite(p) && p >= 0.0 && p <= 1'000'000.0) {
        o.purchasePrice = round_cents(p);
      } else {
        o.purchasePrice.reset();
      }
    }
    if (o.purchaseDate && !is_calendar_date(*o.purchaseDate)) o.purchaseDate.reset();
    // A bad price or date is reset alone; the entry goes only when neither is left.
    return !o.purchasePrice && !o.purchaseDate;
  });

  fix_entries(s.prices, [](const std::string& key, PriceSnapshot& p) {
    if (!is_valid_app_key(key)) return true;
    // The argument order matters: max returns its first argument when the comparison fails, so NaN
    // survives to the check at the end and removes the entry. With 0.0 first, it would turn into a
    // price of zero.
    p.finalPrice = std::max(round_cents(p.finalPrice), 0.0);
    p.initialPrice = std::max(round_cents(p.initialPrice), 0.0);
    p.discountPercent = std::min(p.discountPercent, 100u);
    clean_in_place(p.currency, 12);
    if (p.fetchedAt < 1) p.fetchedAt = 0;
    return !std::isfinite(p.finalPrice) || !std::isfinite(p.initialPrice);
  });

  fix_entries(s.history, [](const std::string& key, std::vector<HistoryPoint>& points) {
    if (!is_valid_app_key(key)) return true;
    normalize_history(points);
    return points.empty();
  });

  // Attempts only matter for games still in the library.
  fix_entries(s.enrichAttempts, [&](const std::string& key, EnrichAttempt& a) {
    // The key check has to come first: stoul below throws on text that is no number, and the cast
    // relies on a 32-bit value.
    if (!is_valid_app_key(key) || a.at < 1) return true;
    clean_in_place(a.outcome, 40);
    return a.outcome.empty() || !kept.contains(static_cast<std::uint32_t>(std::stoul(key)));
  });
  if (s.enrichmentRun && s.enrichmentRun->startedAt < 1) s.enrichmentRun.reset();

  if (s.profile) {
    PlayerProfile& p = *s.profile;
    clean_in_place(p.steamId, 24);
    clean_in_place(p.personaName, 160);
    clean_in_place(p.avatarUrl, 600);
    clean_in_place(p.profileUrl, 600);
  }
}

}  // namespace kelvora
