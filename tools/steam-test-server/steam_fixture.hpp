#pragma once

// A pretend Steam: answers the owned-games, player-summary and app-details endpoints from
// a configured library, with programmable failures. Configured from JSON (the command
// line server reads a file and accepts POST /__control/config) or directly in C++.
//
// Configuration document (every key optional):
// {
//   "apiKey": "0123…",            // when set, other keys get 403
//   "player": {"steamid": "…", "personaname": "…", "avatarmedium": "…", "profileurl": "…"},
//                                  // null: no player (private profile); missing: a default
//   "games": [{"appid": 570, "name": "Dota 2", "playtime_forever": 100,
//              "playtime_2weeks": 5, "rtime_last_played": 1700000000}],
//   "gameCount": 0,                // game_count to report; 0 = the number of games
//   "details": {"570": {"success": true, "isFree": false, "genres": ["动作"],
//               "categories": ["单人"], "shortDescription": "…", "releaseDate": "…",
//               "developers": ["…"], "publishers": ["…"],
//               "price": {"final": 4800, "initial": 9600, "discount_percent": 50,
//                         "currency": "CNY"}}},
//                                  // an AppID without an entry answers success false
//   "failures": [{"endpoint": "owned" | "player" | "details" | "any", "appId": 570,
//                 "times": 2,      // how many matching requests fail; -1 = all
//                 "status": 503, "headers": {"Retry-After": "1"}, "body": "…",
//                 "action": "respond" | "close" | "close-mid-body" | "reset" | "hang",
//                 "delayMs": 0, "encoding": "identity" | "gzip" | "br"}],
//   "encoding": "identity" | "gzip" | "br",   // of the normal answers
//   "delayMs": 0,                  // before every normal answer
//   "rateLimit": {"endpoint": "details", "requests": 20, "windowSeconds": 30,
//                 "retryAfter": true}
//                                  // a per-address limit like the store's: a request of
//                                  // that endpoint ("any" for all) that finds `requests`
//                                  // others within the last `windowSeconds` gets 429 (with
//                                  // Retry-After: seconds until one leaves the window, when
//                                  // `retryAfter`). Refused requests count too.
// }
//
// Control endpoints: POST /__control/config (replace the configuration),
// GET /__control/requests (the requests so far as JSON), POST /__control/clear,
// GET /__control/stats ({"servedDetails": [AppIDs answered with 200, in order],
// "rateLimited": count of limit refusals}).

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "http_server.hpp"

namespace kelvora::testserver {

struct FixtureGame {
  std::uint32_t appid = 0;
  std::string name;
  std::uint32_t playtime_forever = 0;
  std::optional<std::uint32_t> playtime_2weeks;
  std::int64_t rtime_last_played = 0;
};

struct FixturePlayer {
  std::string steamid;
  std::string personaname;
  std::string avatarmedium;
  std::string profileurl;
};

struct FixturePrice {
  std::int64_t final = 0;
  std::int64_t initial = 0;
  std::int64_t discount_percent = 0;
  std::string currency = "CNY";
};

struct FixtureDetails {
  bool success = true;
  bool isFree = false;
  std::string name;  // data.name; left out of the answer when empty
  std::vector<std::string> genres;
  std::vector<std::string> categories;
  std::string shortDescription;
  std::string releaseDate;
  std::vector<std::string> developers;
  std::vector<std::string> publishers;
  std::optional<FixturePrice> price;
};

struct FixtureFailure {
  std::string endpoint = "any";  // owned, player, details, any
  std::optional<std::uint32_t> appId;
  int times = 1;  // -1: every matching request
  HttpReply reply;
};

struct FixtureRateLimit {
  std::string endpoint = "details";
  std::uint32_t requests = 20;
  double windowSeconds = 30.0;
  bool retryAfter = true;
};

struct FixtureConfig {
  std::optional<std::string> apiKey;
  bool hasPlayer = true;
  std::optional<FixturePlayer> player;  // empty with hasPlayer: a default player
  std::vector<FixtureGame> games;
  std::uint32_t gameCount = 0;
  std::map<std::uint32_t, FixtureDetails> details;
  std::vector<FixtureFailure> failures;
  HttpReply::Encoding encoding = HttpReply::Encoding::Identity;
  std::chrono::milliseconds delay{0};
  std::optional<FixtureRateLimit> rateLimit;
};

/// Reads a configuration document; error text on failure.
std::optional<std::string> parse_fixture_config(const std::string& text, FixtureConfig& out);

/// Answers of a details entry and of an owned-games list, as the services write them.
std::string details_json(std::uint32_t appId, const FixtureDetails* d);
std::string owned_games_json(const std::vector<FixtureGame>& games, std::uint32_t gameCount);

class SteamFixture {
 public:
  explicit SteamFixture(FixtureConfig config = {});

  void set_config(FixtureConfig config);
  /// Adds a failure rule in front of the normal answers.
  void add_failure(FixtureFailure failure);

  /// The handler for HttpServer. `server` (may be null) serves /__control/requests.
  HttpReply handle(const HttpRequest& req, const HttpServer* server);

  /// Holds back answers to details requests for `appId`: such a request waits in the
  /// server, before it is looked at, until release_details(appId). Lets a test act while
  /// the client waits for an answer.
  void hold_details(std::uint32_t appId);
  void release_details(std::uint32_t appId);
  /// Waits until a details request for `appId` is being held; false when `timeout` passes.
  bool wait_until_held(std::uint32_t appId, std::chrono::milliseconds timeout);
  /// Lets every held request go and holds none from now on (the server is ending).
  void release_all();

  /// AppIDs whose details were answered with 200, in order.
  std::vector<std::uint32_t> served_details() const;
  /// Requests refused by the rate limit.
  std::uint64_t rate_limited() const;

 private:
  // The limit's verdict for a request arriving now; records the arrival.
  std::optional<HttpReply> check_rate_limit(const std::string& endpoint);

  // Blocks while `appId` is held.
  void wait_while_held(std::uint32_t appId);

  std::mutex holdMutex_;
  std::condition_variable holdCv_;
  std::set<std::uint32_t> held_;
  std::multiset<std::uint32_t> waiting_;
  bool holding_ = true;

  mutable std::mutex mutex_;
  FixtureConfig config_;
  std::deque<std::chrono::steady_clock::time_point> arrivals_;
  std::vector<std::uint32_t> servedDetails_;
  std::uint64_t rateLimited_ = 0;
};

/// A server with a fixture behind it.
class SteamTestServer {
 public:
  explicit SteamTestServer(FixtureConfig config = {}, std::uint16_t port = 0);
  /// Held requests go first, so that the server's workers can end.
  ~SteamTestServer();
  SteamFixture& fixture() { return fixture_; }
  HttpServer& http() { return *server_; }
  std::string base_url() const { return server_->base_url(); }

 private:
  SteamFixture fixture_;
  // Set once the server exists; a request racing its construction sees null.
  std::atomic<HttpServer*> self_{nullptr};
  std::unique_ptr<HttpServer> server_;
};

}  // namespace kelvora::testserver
