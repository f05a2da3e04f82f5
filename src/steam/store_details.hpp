#pragma once

// The store's app-details call for one AppID, read into the store's records.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "lib/app_error.hpp"
#include "steam/steam_client.hpp"
#include "store/records.hpp"

namespace kelvora {

/// What one app-details answer gave: metadata always, a price when the answer allows.
struct StoreDetails {
  AppMetadata metadata;
  std::optional<PriceSnapshot> price;
};

/// "商店 AppID 570".
std::string store_label(std::uint32_t appId);
/// store base + "/api/appdetails?appids=<id>&cc=cn&l=zh-CN".
std::string store_details_url(const SteamEndpoints& e, std::uint32_t appId);

/// Reads an app-details body; `now` is written into both fetchedAt values. Errors:
/// STEAM_ERROR (not JSON), STORE_ERROR "商店响应缺少 AppID 数据。" /
/// "该游戏在当前区域没有可用的商店数据。" / "商店响应缺少 data 字段。". Malformed members
/// inside "data" fall back to defaults.
Result<StoreDetails> parse_store_details(std::string_view body, std::uint32_t appId,
                                         std::int64_t now);

/// Fetches (kind Store, paced by the store pacer) and reads the details of one AppID.
Result<StoreDetails> fetch_store_details(SteamClient& client, std::uint32_t appId);

}  // namespace kelvora
