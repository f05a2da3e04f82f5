/*
 * Imitates three Steam web endpoints for tests, with JSON answers built from a configuration that
 * can be replaced while the server runs. A configuration document is parsed into a FixtureConfig,
 * and the handler then answers from it: control paths first, then in turn the hold, the rate
 * limit, the failure rules, the key check and the normal answer. One mutex guards the
 * configuration, the arrival times and the counters; a second one, with its condition variable,
 * guards the holds, so a held request blocks nobody else. SteamTestServer ties a fixture to an
 * HttpServer and lets held requests go before the server is destroyed.
 */
#include "steam_fixture.hpp"

#include <algorithm>
#include <cmath>

#include "lib/json_reader.hpp"
#include "lib/json_writer.hpp"

namespace kelvora::testserver {

namespace json = kelvora::json;

namespace {

// Unknown text falls back to Identity instead of being reported, so a misspelt encoding in a
// configuration yields uncompressed answers.
HttpReply::Encoding parse_encoding(const std::string& s) {
  if (s == "gzip") return HttpReply::Encoding::Gzip;
  if (s == "br") return HttpReply::Encoding::Brotli;
  return HttpReply::Encoding::Identity;
}

void write_strings(JsonWriter& w, const std::vector<std::string>& list) {
  w.begin_array();
  for (const auto& s : list) w.value(s);
  w.end_array();
}

std::string requests_json(const HttpServer& server) {
  JsonWriter w;
  w.begin_array();
  const auto reqs = server.requests();
  // Times are reported relative to the first request in the list, so that one gets atMs 0 and a
  // request 250 ms later gets 250. After a clear, the origin moves to the first request recorded
  // since. The now() branch only avoids calling front() on an empty list.
  const auto origin = reqs.empty() ? std::chrono::steady_clock::now() : reqs.front().receivedAt;
  for (const auto& r : reqs) {
    w.begin_object();
    w.member("method", r.method);
    w.member("target", r.target);
    w.member("path", r.path);
    w.member("connection", static_cast<std::int64_t>(r.connection));
    w.member(
        "atMs",
        static_cast<std::int64_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(r.receivedAt - origin).count()));
    w.end_object();
  }
  w.end_array();
  return w.take();
}

}  // namespace

// Found by argument-dependent lookup from the JSON reader.
void read_json(json::ValueReader& v, FixtureGame& g) {
  v.object([&](json::ObjectReader& o) {
    o.optional("appid", g.appid);
    o.optional("name", g.name);
    o.optional("playtime_forever", g.playtime_forever);
    o.optional("playtime_2weeks", g.playtime_2weeks);
    o.optional("rtime_last_played", g.rtime_last_played);
  });
}

void read_json(json::ValueReader& v, FixturePlayer& p) {
  v.object([&](json::ObjectReader& o) {
    o.optional("steamid", p.steamid);
    o.optional("personaname", p.personaname);
    o.optional("avatarmedium", p.avatarmedium);
    o.optional("profileurl", p.profileurl);
  });
}

void read_json(json::ValueReader& v, FixturePrice& p) {
  v.object([&](json::ObjectReader& o) {
    o.optional("final", p.final);
    o.optional("initial", p.initial);
    o.optional("discount_percent", p.discount_percent);
    o.optional("currency", p.currency);
  });
}

void read_json(json::ValueReader& v, FixtureDetails& d) {
  v.object([&](json::ObjectReader& o) {
    o.optional("success", d.success);
    o.optional("isFree", d.isFree);
    o.optional("name", d.name);
    o.optional("genres", d.genres);
    o.optional("categories", d.categories);
    o.optional("shortDescription", d.shortDescription);
    o.optional("releaseDate", d.releaseDate);
    o.optional("developers", d.developers);
    o.optional("publishers", d.publishers);
    o.optional("price", d.price);
  });
}

// The locals hold the JSON forms and carry the defaults; they are converted once the object has
// been read. A rule that names no status answers 503, not the 200 that HttpReply starts with.
void read_json(json::ValueReader& v, FixtureFailure& f) {
  std::string action = "respond";
  std::string encoding = "identity";
  std::int64_t delayMs = 0;
  std::map<std::string, std::string> headers;
  std::int64_t status = 503;
  v.object([&](json::ObjectReader& o) {
    o.optional("endpoint", f.endpoint);
    o.optional("appId", f.appId);
    o.field("times", false, [&](json::ValueReader& t) {
      f.times = static_cast<int>(t.read_int_in(-1, 1'000'000, "times"));
    });
    o.optional("status", status);
    o.optional("headers", headers);
    o.optional("body", f.reply.body);
    o.optional("action", action);
    o.optional("delayMs", delayMs);
    o.optional("encoding", encoding);
  });
  f.reply.status = static_cast<int>(status);
  for (auto& [k, val] : headers) f.reply.headers.emplace_back(k, val);
  f.reply.encoding = parse_encoding(encoding);
  f.reply.delay = std::chrono::milliseconds(delayMs);
  using A = HttpReply::Action;
  // An action not listed here, including a misspelt one, becomes a normal response.
  if (action == "close")
    f.reply.action = A::CloseWithoutReply;
  else if (action == "close-mid-body")
    f.reply.action = A::CloseMidBody;
  else if (action == "reset")
    f.reply.action = A::ResetMidBody;
  else if (action == "hang")
    f.reply.action = A::Hang;
  else
    f.reply.action = A::Respond;
}

void read_json(json::ValueReader& v, FixtureRateLimit& r) {
  v.object([&](json::ObjectReader& o) {
    o.optional("endpoint", r.endpoint);
    o.optional("requests", r.requests);
    o.optional("windowSeconds", r.windowSeconds);
    o.optional("retryAfter", r.retryAfter);
  });
}

std::optional<std::string> parse_fixture_config(const std::string& text, FixtureConfig& out) {
  // Everything is read into a local configuration and moved to `out` at the very end, so a
  // document that fails to parse leaves the caller's configuration as it was.
  FixtureConfig c;
  std::map<std::string, FixtureDetails> details;
  std::string encoding = "identity";
  std::int64_t delayMs = 0;
  auto r = json::read_document(text, [&](json::ValueReader& root) {
    root.object([&](json::ObjectReader& o) {
      o.optional("apiKey", c.apiKey);
      o.field("player", false, [&](json::ValueReader& p) {
        // Null and missing differ: null clears hasPlayer, which gives an empty players list, while
        // a missing key leaves hasPlayer true and `player` empty, which makes the handler invent a
        // player.
        if (p.is_null()) {
          c.hasPlayer = false;
        } else {
          FixturePlayer pl;
          read_json(p, pl);
          c.player = pl;
        }
      });
      o.optional("games", c.games);
      o.optional("gameCount", c.gameCount);
      o.optional("details", details);
      o.optional("failures", c.failures);
      o.optional("encoding", encoding);
      o.optional("delayMs", delayMs);
      o.optional("rateLimit", c.rateLimit);
    });
  });
  if (!r) return r.error().message;
  // JSON object keys are text, so the entries are read into a string map first and re-keyed by
  // number here: "570" becomes 570.
  for (auto& [k, d] : details) c.details[static_cast<std::uint32_t>(std::stoul(k))] = std::move(d);
  c.encoding = parse_encoding(encoding);
  c.delay = std::chrono::milliseconds(delayMs);
  out = std::move(c);
  return std::nullopt;
}

// A null `d` and an entry with success false give the same answer, for example
// {"570":{"success":false}} with no data object.
std::string details_json(std::uint32_t appId, const FixtureDetails* d) {
  JsonWriter w;
  w.begin_object();
  w.key(std::to_string(appId));
  w.begin_object();
  if (!d || !d->success) {
    w.member("success", false);
    w.end_object();
    w.end_object();
    return w.take();
  }
  w.member("success", true);
  w.key("data");
  w.begin_object();
  w.member("type", "game");
  w.member("steam_appid", appId);
  if (!d->name.empty()) w.member("name", d->name);
  w.member("is_free", d->isFree);
  w.member("short_description", d->shortDescription);
  w.key("developers");
  write_strings(w, d->developers);
  w.key("publishers");
  write_strings(w, d->publishers);
  if (d->price) {
    w.key("price_overview");
    w.begin_object();
    w.member("currency", d->price->currency);
    w.member("initial", d->price->initial);
    w.member("final", d->price->final);
    w.member("discount_percent", d->price->discount_percent);
    w.end_object();
  }
  w.key("categories");
  w.begin_array();
  // The counter runs on from categories into genres, so ids do not repeat within one answer. With
  // two categories, they get 1 and 2 and the first genre gets 3. Category ids are written as
  // numbers, genre ids as strings.
  std::uint32_t id = 1;
  for (const auto& c : d->categories) {
    w.begin_object();
    w.member("id", id++);
    w.member("description", c);
    w.end_object();
  }
  w.end_array();
  w.key("genres");
  w.begin_array();
  for (const auto& g : d->genres) {
    w.begin_object();
    w.member("id", std::to_string(id++));
    w.member("description", g);
    w.end_object();
  }
  w.end_array();
  w.key("release_date");
  w.begin_object();
  w.member("coming_soon", false);
  w.member("date", d->releaseDate);
  w.end_object();
  w.end_object();
  w.end_object();
  w.end_object();
  return w.take();
}

std::string owned_games_json(const std::vector<FixtureGame>& games, std::uint32_t gameCount) {
  JsonWriter w;
  w.reserve(games.size() * 160 + 64);
  w.begin_object();
  w.key("response");
  w.begin_object();
  // A nonzero gameCount overrides the real size, so a test can make the count disagree with the
  // list: gameCount 5 with two games reports 5 above two entries.
  w.member("game_count", gameCount != 0 ? gameCount : static_cast<std::uint32_t>(games.size()));
  w.key("games");
  w.begin_array();
  for (const auto& g : games) {
    w.begin_object();
    w.member("appid", g.appid);
    w.member("name", g.name);
    w.member("playtime_forever", g.playtime_forever);
    if (g.playtime_2weeks) w.member("playtime_2weeks", *g.playtime_2weeks);
    w.member("img_icon_url", "0123456789abcdef");
    w.member("rtime_last_played", g.rtime_last_played);
    w.end_object();
  }
  w.end_array();
  w.end_object();
  w.end_object();
  return w.take();
}

SteamFixture::SteamFixture(FixtureConfig config) : config_(std::move(config)) {}

// Replaces the failure rules and their remaining counts along with the rest. Recorded arrivals,
// served AppIDs, the refusal count and current holds live outside the configuration and carry
// over.
void SteamFixture::set_config(FixtureConfig config) {
  std::lock_guard lk(mutex_);
  config_ = std::move(config);
}

// Rules are tried in list order, so a rule added here acts only when no earlier rule matches the
// request.
void SteamFixture::add_failure(FixtureFailure failure) {
  std::lock_guard lk(mutex_);
  config_.failures.push_back(std::move(failure));
}

HttpReply SteamFixture::handle(const HttpRequest& req, const HttpServer* server) {
  // Control paths are handled before mutex_ is taken, because set_config, served_details and
  // rate_limited lock it themselves and std::mutex is not recursive. They also bypass holds,
  // limits and failure rules.
  if (req.path == "/__control/config" && req.method == "POST") {
    FixtureConfig c;
    if (auto err = parse_fixture_config(req.body, c))
      return HttpReply::json("{\"error\":\"bad config\"}", 400);
    set_config(std::move(c));
    return HttpReply::json("{\"ok\":true}");
  }
  if (req.path == "/__control/requests") {
    return HttpReply::json(server ? requests_json(*server) : "[]");
  }
  if (req.path == "/__control/clear" && req.method == "POST") {
    // Clears only the server's request record; the figures shown by /__control/stats stay.
    if (server) const_cast<HttpServer*>(server)->clear_requests();
    return HttpReply::json("{\"ok\":true}");
  }
  if (req.path == "/__control/stats") {
    JsonWriter w;
    w.begin_object();
    w.key("servedDetails");
    w.begin_array();
    for (std::uint32_t id : served_details()) w.value(id);
    w.end_array();
    w.member("rateLimited", rate_limited());
    w.end_object();
    return HttpReply::json(w.take());
  }

  std::string endpoint;
  std::optional<std::uint32_t> appId;
  if (req.path == "/IPlayerService/GetOwnedGames/v1/") {
    endpoint = "owned";
  } else if (req.path == "/ISteamUser/GetPlayerSummaries/v2/") {
    endpoint = "player";
  } else if (req.path == "/api/appdetails") {
    endpoint = "details";
    try {
      // stoul throws on missing or non-numeric text, which becomes the 400 below. It stops at the
      // first character that is not a digit, so "570,730" is taken as 570.
      appId = static_cast<std::uint32_t>(std::stoul(req.param("appids")));
    } catch (...) {
      return HttpReply::json("null", 400);
    }
  } else {
    return HttpReply::json("{}", 404);
  }

  // Must come before mutex_ is locked: waiting with it held would stall other endpoint requests
  // and set_config until the release. The rate limit therefore sees a held request at its release
  // time, and the configuration used is the one in force then.
  if (appId) wait_while_held(*appId);
  std::lock_guard lk(mutex_);
  // Checked ahead of the failure rules, so a refused request does not use up a rule's count, while
  // a request that a rule then fails has already counted towards the limit.
  if (auto refused = check_rate_limit(endpoint)) return *refused;
  for (auto it = config_.failures.begin(); it != config_.failures.end(); ++it) {
    if (it->endpoint != "any" && it->endpoint != endpoint) continue;
    // appId is set only for details requests, so a rule that names an AppID cannot match the other
    // two endpoints, even with endpoint "any".
    if (it->appId && it->appId != appId) continue;
    // Copied first, because the erase below destroys the rule. With times 2, the first match
    // lowers it to 1 and the second to 0, which removes the rule; -1 is not counted down.
    // Returning at once also keeps the erased iterator from being advanced.
    HttpReply reply = it->reply;
    if (it->times > 0 && --it->times == 0) config_.failures.erase(it);
    return reply;
  }
  // Failure rules have already had their turn, so they apply whatever the key. Details requests
  // need no key.
  if (endpoint != "details" && config_.apiKey && req.param("key") != *config_.apiKey) {
    return HttpReply::json("<html><body>Forbidden</body></html>", 403);
  }
  HttpReply reply;
  if (endpoint == "owned") {
    reply = HttpReply::json(owned_games_json(config_.games, config_.gameCount));
  } else if (endpoint == "player") {
    JsonWriter w;
    w.begin_object();
    w.key("response");
    w.begin_object();
    w.key("players");
    w.begin_array();
    if (config_.hasPlayer) {
      // Without a configured player, the requested steamids value is echoed as the ID and in the
      // profile URL, so the answer matches whatever ID the client asked for.
      FixturePlayer p = config_.player.value_or(FixturePlayer{
          req.param("steamids"), "测试玩家", "https://avatars.steamstatic.com/test_medium.jpg",
          "https://steamcommunity.com/profiles/" + req.param("steamids") + "/"});
      w.begin_object();
      w.member("steamid", p.steamid);
      w.member("communityvisibilitystate", std::uint32_t{3});
      w.member("personaname", p.personaname);
      w.member("profileurl", p.profileurl);
      w.member("avatarmedium", p.avatarmedium);
      w.end_object();
    }
    w.end_array();
    w.end_object();
    w.end_object();
    reply = HttpReply::json(w.take());
  } else {
    auto it = config_.details.find(*appId);
    reply =
        HttpReply::json(details_json(*appId, it == config_.details.end() ? nullptr : &it->second));
    // Also records AppIDs answered with success false. Refusals and failure rules have returned
    // earlier and leave no entry, even if a rule answers with status 200.
    servedDetails_.push_back(*appId);
  }
  // The configured encoding and delay apply to normal answers only; a failure reply keeps the ones
  // from its own rule.
  reply.encoding = config_.encoding;
  reply.delay = config_.delay;
  return reply;
}

// The caller must hold mutex_, since this changes arrivals_ and rateLimited_. Requests to
// endpoints outside the limit return early and are not recorded as arrivals.
std::optional<HttpReply> SteamFixture::check_rate_limit(const std::string& endpoint) {
  if (!config_.rateLimit) return std::nullopt;
  const FixtureRateLimit& limit = *config_.rateLimit;
  if (limit.endpoint != "any" && limit.endpoint != endpoint) return std::nullopt;
  const auto now = std::chrono::steady_clock::now();
  const auto window = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
      std::chrono::duration<double>(limit.windowSeconds));
  while (!arrivals_.empty() && arrivals_.front() <= now - window) arrivals_.pop_front();
  // A limit of 0 is treated as 1. This also keeps the index used for Retry-After inside the deque.
  const std::size_t allowed = std::max<std::uint32_t>(limit.requests, 1);
  // Decided before this arrival is added, so a request does not count against itself: with a limit
  // of 20, the 21st within the window is the first refused.
  const bool over = arrivals_.size() >= allowed;
  arrivals_.push_back(now);
  if (!over) return std::nullopt;
  ++rateLimited_;
  HttpReply refused = HttpReply::json("{}", 429);
  if (limit.retryAfter) {
    // This refusal joins the window too; the next request passes once all but
    // `allowed - 1` of the arrivals have left it.
    const auto freeAt = arrivals_[arrivals_.size() - allowed] + window;
    // With 2 allowed per 30 s, arrivals at 0 and 10 and a refusal at 12, the entry picked is the
    // one at 10. It leaves at 40, so the wait is 28 s; by then only the arrival at 12 remains and
    // a request passes. Fractions round up so that a client waiting that long does not come back
    // too early.
    const double seconds = std::chrono::duration<double>(freeAt - now).count();
    refused.headers.emplace_back(
        "Retry-After",
        std::to_string(std::max<std::int64_t>(1, static_cast<std::int64_t>(std::ceil(seconds)))));
  }
  return refused;
}

void SteamFixture::hold_details(std::uint32_t appId) {
  std::lock_guard lk(holdMutex_);
  held_.insert(appId);
}

// held_ is a set, so one release undoes any number of holds on the same AppID.
void SteamFixture::release_details(std::uint32_t appId) {
  {
    std::lock_guard lk(holdMutex_);
    held_.erase(appId);
  }
  // Wakes every waiter, since requests for different AppIDs and tests in wait_until_held share
  // this condition variable; each rechecks its own condition.
  holdCv_.notify_all();
}

bool SteamFixture::wait_until_held(std::uint32_t appId, std::chrono::milliseconds timeout) {
  std::unique_lock lk(holdMutex_);
  // Returns true at once if such a request is already waiting, so the request may arrive before or
  // after this call.
  return holdCv_.wait_for(lk, timeout, [&] { return waiting_.contains(appId); });
}

void SteamFixture::release_all() {
  {
    std::lock_guard lk(holdMutex_);
    held_.clear();
    // Nothing sets this back to true, so later hold_details calls no longer hold anything.
    holding_ = false;
  }
  holdCv_.notify_all();
}

void SteamFixture::wait_while_held(std::uint32_t appId) {
  std::unique_lock lk(holdMutex_);
  if (!holding_ || !held_.contains(appId)) return;
  // A multiset gives each of several requests for the same AppID its own entry. Erasing through
  // the iterator removes only this one; erasing by value would drop them all.
  const auto at = waiting_.insert(appId);
  // Wakes wait_until_held, which can proceed once the wait below releases the mutex.
  holdCv_.notify_all();
  holdCv_.wait(lk, [&] { return !holding_ || !held_.contains(appId); });
  waiting_.erase(at);
}

std::vector<std::uint32_t> SteamFixture::served_details() const {
  std::lock_guard lk(mutex_);
  return servedDetails_;
}

std::uint64_t SteamFixture::rate_limited() const {
  std::lock_guard lk(mutex_);
  return rateLimited_;
}

SteamTestServer::SteamTestServer(FixtureConfig config, std::uint16_t port)
    : fixture_(std::move(config)) {
  // The handler can run on a server thread before the store below, hence the atomic pointer. Until
  // then, /__control/requests answers an empty list and a clear does nothing.
  server_ = std::make_unique<HttpServer>(
      [this](const HttpRequest& r) { return fixture_.handle(r, self_.load()); }, port);
  self_.store(server_.get());
}

SteamTestServer::~SteamTestServer() {
  // Members are destroyed after this body in reverse order of declaration, so server_ goes before
  // the fixture_ that its handler uses. Keep server_ declared after fixture_.
  fixture_.release_all();
}

}  // namespace kelvora::testserver
