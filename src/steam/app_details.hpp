#pragma once

// The storefront's app-details call for one AppID, read into the data store's records.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "lib/app_error.hpp"
#include "steam/steam_client.hpp"
#include "store/records.hpp"

namespace kelvora {

/// What one app-details answer gave: metadata always, a price when the answer allows.
struct AppDetails {
  AppMetadata metadata;
  std::optional<PriceSnapshot> price;
};

/// "商店 AppID 570".
std::string app_details_label(std::uint32_t appId);
/// storefront base + "/api/appdetails?appids=<id>&cc=cn&l=zh-CN".
std::string app_details_url(const SteamEndpoints& e, std::uint32_t appId);

/// Reads an app-details body; `now` is written into both fetchedAt values. Errors:
/// STEAM_ERROR (not JSON), STORE_ERROR "商店响应缺少 AppID 数据。" /
/// "该游戏在当前区域没有可用的商店数据。" / "商店响应缺少 data 字段。". Malformed members
/// inside "data" fall back to defaults.
Result<AppDetails> parse_app_details(std::string_view body, std::uint32_t appId, std::int64_t now);

/// What an app-details error says about the game, as opposed to the road to the store.
enum class StoreGap {
  None,          // not about the game: network, rate limit, server or gateway trouble
  NotAvailable,  // "success" false: no store data in this region
  NoContent,     // the answer holds no AppID member or no data
};
StoreGap store_gap(const AppError& error);

/// Fetches (kind Storefront, paced by the storefront pacer) and reads the details of one
/// AppID. An answer that cannot be read is not `unreachable`.
FetchResult<AppDetails> fetch_app_details(SteamClient& client, std::uint32_t appId);

}  // namespace kelvora
