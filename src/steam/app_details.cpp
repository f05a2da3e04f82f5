/*
 * Requests one AppID's store details and reads the JSON answer into metadata and an optional
 * price. fetch_app_details passes the body to parse_app_details, whose nested callbacks fill one
 * AppDetails and note an outcome while the document is being read. That outcome becomes a result
 * or an error only once reading has finished. store_gap later recognises the errors by their text,
 * so the message constants link the two functions.
 */
#include "steam/app_details.hpp"

#include <algorithm>
#include <cmath>

#include "lib/json_reader.hpp"

namespace kelvora {

namespace {

// These texts are more than messages: store_gap compares an error's text with them. Changing one
// at a single place of use would break that match.
constexpr std::string_view kNoMemberText = "商店响应缺少 AppID 数据。";
constexpr std::string_view kNotAvailableText = "该游戏在当前区域没有可用的商店数据。";
constexpr std::string_view kNoDataText = "商店响应缺少 data 字段。";

using json::Kind;
using json::ObjectReader;
using json::ValueReader;

// An integer JSON number, or nothing for a fraction or a non-number. The storefront writes
// prices as integers; a number with a fractional part does not count.
std::optional<std::int64_t> integer_value(ValueReader& v) {
  if (v.kind() != Kind::Number) {
    v.skip();
    return std::nullopt;
  }
  const double d = v.read_f64();
  // The cast needs a value within int64 range, and 9.2e18 lies just below 2^63. The fraction test
  // works on the value, not its spelling: 1990.0 counts as an integer, 19.9 does not.
  if (!std::isfinite(d) || std::floor(d) != d || std::fabs(d) >= 9.2e18) return std::nullopt;
  return static_cast<std::int64_t>(d);
}

std::optional<std::string> string_value(ValueReader& v) {
  if (v.kind() != Kind::String) {
    // A value of another kind is skipped and not treated as an error, so one odd field does not
    // cost the rest of the answer.
    v.skip();
    return std::nullopt;
  }
  return v.read_string();
}

// "genres" / "categories": the "description" of every element that is an object with one.
std::vector<std::string> descriptions(ValueReader& v) {
  std::vector<std::string> out;
  if (v.kind() != Kind::Array) {
    v.skip();
    return out;
  }
  v.array([&](ValueReader& e) {
    if (e.kind() != Kind::Object) {
      e.skip();
      return;
    }
    std::optional<std::string> d;
    e.object([&](ObjectReader& o) {
      o.field("description", false, [&](ValueReader& dv) { d = string_value(dv); });
    });
    // Elements without a string description add nothing, so the result can be shorter than the
    // array.
    if (d) out.push_back(std::move(*d));
  });
  return out;
}

// "developers" / "publishers": every element that is a string.
std::vector<std::string> strings(ValueReader& v) {
  std::vector<std::string> out;
  if (v.kind() != Kind::Array) {
    v.skip();
    return out;
  }
  v.array([&](ValueReader& e) {
    if (auto s = string_value(e)) out.push_back(std::move(*s));
  });
  return out;
}

// Serves two cases: a free game whose answer has no price_overview, and a price_overview that is
// not an object.
PriceSnapshot zero_price(std::int64_t now) {
  return PriceSnapshot{0.0, 0.0, 0, "CNY", now};
}

PriceSnapshot read_price(ValueReader& v, std::int64_t now) {
  if (v.kind() != Kind::Object) {
    v.skip();
    return zero_price(now);
  }
  std::optional<std::int64_t> finalRaw, initialRaw, discountRaw;
  std::optional<std::string> currency;
  v.object([&](ObjectReader& o) {
    o.field("final", false, [&](ValueReader& x) { finalRaw = integer_value(x); });
    o.field("initial", false, [&](ValueReader& x) { initialRaw = integer_value(x); });
    o.field("discount_percent", false, [&](ValueReader& x) { discountRaw = integer_value(x); });
    o.field("currency", false, [&](ValueReader& x) { currency = string_value(x); });
  });
  // Amounts come in hundredths. A final of 4900 and an initial of 9900 become 49.0 and 99.0. A
  // missing, zero or negative final counts as 0.
  const std::int64_t fin = finalRaw && *finalRaw > 0 ? *finalRaw : 0;
  // The initial price is never below the final one; when it is missing, the final price stands in
  // for it.
  const std::int64_t init = initialRaw ? std::max(*initialRaw, fin) : fin;
  PriceSnapshot p;
  p.finalPrice = static_cast<double>(fin) / 100.0;
  p.initialPrice = static_cast<double>(init) / 100.0;
  // The limit to 0 to 100 is applied before the cast, so a negative or huge number cannot wrap
  // around in the unsigned field.
  p.discountPercent = discountRaw && *discountRaw >= 0
                          ? static_cast<std::uint32_t>(std::min<std::int64_t>(*discountRaw, 100))
                          : 0;
  p.currency = currency ? std::move(*currency) : "CNY";
  p.fetchedAt = now;
  return p;
}

}  // namespace

std::string app_details_label(std::uint32_t appId) {
  return "商店 AppID " + std::to_string(appId);
}

std::string app_details_url(const SteamEndpoints& e, std::uint32_t appId) {
  return e.storefrontBase + "/api/appdetails?appids=" + std::to_string(appId) + "&cc=cn&l=zh-CN";
}

Result<AppDetails> parse_app_details(std::string_view body, std::uint32_t appId, std::int64_t now) {
  // Stays NoMember unless the callback for this AppID's member runs.
  enum class Outcome { NoMember, NotAvailable, NoData, Ok } outcome = Outcome::NoMember;
  // The answer is an object whose member names are AppIDs in decimal, so the number is looked up
  // as text.
  const std::string key = std::to_string(appId);
  AppDetails details;
  details.metadata.fetchedAt = now;

  auto read_data = [&](ValueReader& d) {
    AppMetadata& m = details.metadata;
    if (d.kind() != Kind::Object) {
      d.skip();  // every field keeps its default, and there is no price
      return;
    }
    // Records that price_overview was present, whatever its value. A null there still sets the
    // flag, and read_price then gives a zero price.
    bool hasPrice = false;
    d.object([&](ObjectReader& o) {
      o.field("is_free", false, [&](ValueReader& x) {
        if (x.kind() == Kind::Bool) {
          m.isFree = x.read_bool();
        } else {
          x.skip();
        }
      });
      o.field("name", false,
              [&](ValueReader& x) { m.localizedName = string_value(x).value_or(""); });
      o.field("genres", false, [&](ValueReader& x) { m.genres = descriptions(x); });
      o.field("categories", false, [&](ValueReader& x) { m.categories = descriptions(x); });
      o.field("short_description", false,
              [&](ValueReader& x) { m.shortDescription = string_value(x).value_or(""); });
      o.field("release_date", false, [&](ValueReader& x) {
        if (x.kind() != Kind::Object) {
          x.skip();
          return;
        }
        x.object([&](ObjectReader& ro) {
          ro.field("date", false,
                   [&](ValueReader& y) { m.releaseDate = string_value(y).value_or(""); });
        });
      });
      o.field("developers", false, [&](ValueReader& x) { m.developers = strings(x); });
      o.field("publishers", false, [&](ValueReader& x) { m.publishers = strings(x); });
      o.field("price_overview", false, [&](ValueReader& x) {
        hasPrice = true;
        details.price = read_price(x, now);
      });
    });
    // Decided after the whole object has been read, since is_free may come after price_overview. A
    // free game without a price gets 0; a paid one without a price is left with none.
    if (!hasPrice && m.isFree) details.price = zero_price(now);
  };

  auto read = json::read_document(body, [&](ValueReader& root) {
    if (root.kind() != Kind::Object) {
      root.skip();
      return;
    }
    root.object([&](ObjectReader& o) {
      o.field(key, false, [&](ValueReader& member) {
        if (member.kind() != Kind::Object) {
          member.skip();
          outcome = Outcome::NotAvailable;
          return;
        }
        bool success = false;
        bool hasData = false;
        member.object([&](ObjectReader& mo) {
          mo.field("success", false, [&](ValueReader& s) {
            if (s.kind() == Kind::Bool) {
              success = s.read_bool();
            } else {
              s.skip();
            }
          });
          mo.field("data", false, [&](ValueReader& d) {
            hasData = true;
            read_data(d);
          });
        });
        // Judged after both members have been read, because "data" may come before "success". A
        // missing or false "success" outweighs any data; with "success" true, "data" counts as
        // present even when it is null.
        outcome = !success ? Outcome::NotAvailable : (hasData ? Outcome::Ok : Outcome::NoData);
      });
    });
  });
  // Tested before `outcome`, because a body that breaks off late may already have set it.
  if (!read) {
    return std::unexpected(
        AppError::steam_error(app_details_label(appId) + " 返回格式异常，可能被网关拦截。"));
  }
  switch (outcome) {
    case Outcome::NoMember:
      return std::unexpected(AppError::storefront_error(std::string(kNoMemberText)));
    case Outcome::NotAvailable:
      return std::unexpected(AppError::storefront_error(std::string(kNotAvailableText)));
    case Outcome::NoData:
      return std::unexpected(AppError::storefront_error(std::string(kNoDataText)));
    case Outcome::Ok:
      break;
  }
  return details;
}

// The error code alone does not decide: a storefront error with any other text is not about the
// game and gives None.
StoreGap store_gap(const AppError& error) {
  if (error.code != ErrorCode::StorefrontError) return StoreGap::None;
  if (error.text == kNotAvailableText) return StoreGap::NotAvailable;
  if (error.text == kNoMemberText || error.text == kNoDataText) return StoreGap::NoContent;
  return StoreGap::None;
}

FetchResult<AppDetails> fetch_app_details(SteamClient& client, std::uint32_t appId) {
  const std::string label = app_details_label(appId);
  auto body = fetch_body(client, app_details_url(client.endpoints(), appId), label,
                         ServiceKind::Storefront);
  if (!body) return std::unexpected(std::move(body.error()));
  // The clock is read after the fetch, so fetchedAt is the time the answer was in hand, not the
  // time of the request.
  auto details = parse_app_details(*body, appId, client.clock().now_unix());
  if (!details) return std::unexpected(FetchError{std::move(details.error()), false});
  return std::move(*details);
}

}  // namespace kelvora
