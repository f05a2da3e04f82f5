// The command surface: the first byte picks one of the twelve commands, the rest is its
// argument text, run through the real router on a real store in a temporary directory
// (Steam pointed at a closed loopback port, openers recorded, no waiting). Every answer is
// JSON; a refused call changes neither the store nor the data file; an opened address is
// always on an allowed host.

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/startup.hpp"
#include "commands/openers.hpp"
#include "commands/router.hpp"
#include "fuzz_support.hpp"
#include "store/codec.hpp"
#include "store/persistence.hpp"

namespace fs = std::filesystem;
using namespace kelvora;

namespace {

constexpr std::int64_t kNow = 1'793'704'031;

// Lets retries run without delay. wall_ms is the fixed clock's instant in milliseconds, so both
// time sources agree.
class NoWait final : public RetryTimer {
 public:
  void sleep_for(std::chrono::milliseconds) const override {}
  std::int64_t wall_ms() const override { return kNow * 1000; }
};

// Reports success without launching anything. Only URLs are recorded; opening a folder leaves last
// as it was.
class KeepOpener final : public Opener {
 public:
  std::expected<void, std::string> open_folder(const fs::path&) override { return {}; }
  std::expected<void, std::string> open_url(std::string_view url) override {
    last = std::string(url);
    return {};
  }
  std::string last;
};

// Binary mode keeps the bytes as they are for the comparison. A file that cannot be opened gives
// an empty string.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Everything the router needs, built once and reused for each input. The router is declared after
// the state, the options and the opener it is built from, so it is destroyed before them.
struct Env {
  fs::path dir;
  std::shared_ptr<FixedClock> clock = std::make_shared<FixedClock>(kNow);
  std::shared_ptr<fuzz::PlainProtector> secrets = std::make_shared<fuzz::PlainProtector>();
  std::unique_ptr<AppState> state;
  SteamClientOptions steam;
  KeepOpener opener;
  NullEventSink sink;
  std::unique_ptr<Router> router;
  PersistedStore baseline;

  Env() {
    const char* base = std::getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/kelvora-fuzz-XXXXXX";
    // mkdtemp replaces the XXXXXX in place, so tmpl holds the real directory name afterwards.
    if (!::mkdtemp(tmpl.data())) std::abort();
    dir = tmpl;
    fs::create_directories(dir / "exports");
    // export_csv writes relative paths here.
    fs::current_path(dir / "exports");
    auto s = start_app_state(StartupOptions{dir / "data", clock, secrets});
    if (!s) std::abort();
    state = std::move(*s);
    state->pacers = SteamPacers::make(std::chrono::nanoseconds(0));
    steam.endpoints.webApiBase = "http://127.0.0.1:9";
    steam.endpoints.storefrontBase = "http://127.0.0.1:9";
    steam.timer = std::make_shared<NoWait>();
    // Reports no system proxy, so the proxy settings of the machine do not decide where requests
    // go.
    steam.systemProxy = [] { return std::optional<std::string>(); };
    steam.connectTimeout = std::chrono::milliseconds(200);
    steam.requestTimeout = std::chrono::milliseconds(400);
    router = std::make_unique<Router>(*state, steam, opener);

    // A small library so that the commands about one game find something.
    baseline = fresh_store(kNow);
    baseline.settings.steamId = "76561198000000000";
    baseline.settings.apiKey = "0123456789abcdef0123456789abcdef";
    for (std::uint32_t id : {10u, 570u, 730u}) {
      StoredGame g;
      g.appId = id;
      g.name = "Game " + std::to_string(id);
      g.playtimeMinutes = id;
      g.firstSeenAt = kNow - 86'400;
      baseline.games.push_back(g);
    }
    // Only 570 has an override, so commands can meet games with and without one.
    baseline.overrides["570"] = GameOverride{12.5, std::string("2024-06-21")};
  }
  ~Env() {
    std::error_code ec;
    // The working directory lies inside dir, so the process steps out before the tree is removed.
    // The error_code overloads keep the destructor from throwing.
    fs::current_path(dir.parent_path(), ec);
    fs::remove_all(dir, ec);
  }
};

// export_csv must not be sent outside the sandbox: only relative paths without "..".
bool export_path_is_safe(std::string_view args) {
  static simdjson::dom::parser parser;
  simdjson::padded_string padded(args);
  simdjson::dom::element root;
  // Text that is not JSON, or not an object, holds no path to judge and goes on to the router,
  // whose answer to malformed arguments is under test too.
  if (parser.parse(padded).get(root) != simdjson::SUCCESS) return true;
  simdjson::dom::object obj;
  if (root.get(obj) != simdjson::SUCCESS) return true;
  // Walks all fields instead of looking up one, so that with a repeated "path" key every string
  // value is judged. A value that is not a string is skipped.
  for (auto field : obj) {
    if (field.key != "path") continue;
    std::string_view p;
    if (field.value.get(p) != simdjson::SUCCESS) continue;
    // Matches anywhere in the path, so a plain name such as a..b.csv is turned down too.
    if (p.empty() || p.front() == '/' || p.find("..") != std::string_view::npos ||
        p.find('~') != std::string_view::npos) {
      return false;
    }
  }
  return true;
}

}  // namespace

// Resets the store and the file to the baseline, takes a snapshot of both, makes one call and then
// compares. The environment is static and outlives a single input, so without the reset one
// input's changes would leak into the next and a finding could not be reproduced from its input
// alone.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Env env;
  fuzz::Input in(data, size);
  const auto names = command_names();
  // The modulo maps any byte to a command: with twelve names, 200 picks index 8.
  const std::string_view name = names[in.byte() % names.size()];
  const std::string_view args = in.rest();
  if (name == "export_csv" && !export_path_is_safe(args)) return 0;

  {
    StoreLock lock(*env.state);
    lock.store() = env.baseline;
    auto saved = save_store(env.state->dataPath, lock.store(), *env.clock, *env.secrets);
    FUZZ_CHECK(saved.has_value(), "baseline save");
  }
  // Copied after the save, so anything the save itself adjusts in the store is already in the
  // snapshot and is not blamed on the command. The lambda's lock ends with the copy, before the
  // router runs.
  const PersistedStore before = [] {
    StoreLock lock(*env.state);
    return lock.store();
  }();
  const std::string fileBefore = read_file(env.state->dataPath);
  // Otherwise an address opened for an earlier input would be checked again.
  env.opener.last.clear();

  const CommandOutcome out = env.router->call(name, args, env.sink);

  FUZZ_CHECK(fuzz::is_json(out.json), "%.*s answered with text that is not JSON: %s",
             static_cast<int>(name.size()), name.data(), out.json.c_str());
  bool unchanged = false;
  switch (out.kind) {
    case CommandOutcome::Kind::Rejected:
      FUZZ_CHECK(out.text.starts_with("invalid args ") || out.text.starts_with("command "),
                 "rejection text: %s", out.text.c_str());
      unchanged = true;
      break;
    case CommandOutcome::Kind::Failed:
      FUZZ_CHECK(out.error.has_value(), "failed without error");
      // Only these codes promise an untouched store. For any other failure unchanged stays false
      // and the comparison below is skipped.
      unchanged = out.error->code == ErrorCode::InvalidInput ||
                  out.error->code == ErrorCode::InvalidSettings ||
                  out.error->code == ErrorCode::MissingApiKey ||
                  out.error->code == ErrorCode::NotFound ||
                  out.error->code == ErrorCode::InvalidUrl;
      break;
    case CommandOutcome::Kind::Ok:
      // The commands whose success must leave the store and its file alone; for the others a
      // change is allowed.
      unchanged = name == "get_bootstrap" || name == "load_demo" || name == "export_csv" ||
                  name == "open_data_folder" || name == "open_external" ||
                  name == "test_connection";
      break;
  }
  if (!env.opener.last.empty()) {
    FUZZ_CHECK(check_external_url(env.opener.last).has_value(), "opened %s",
               env.opener.last.c_str());
  }
  // Memory and disk are compared separately, since a command could alter one without the other.
  if (unchanged) {
    StoreLock lock(*env.state);
    FUZZ_CHECK(lock.store() == before, "%.*s changed the store though it %s",
               static_cast<int>(name.size()), name.data(), out.json.c_str());
    FUZZ_CHECK(read_file(env.state->dataPath) == fileBefore, "%.*s changed the data file",
               static_cast<int>(name.size()), name.data());
  }
  // Runs after failed exports too. Only the entries go, because the directory itself is the
  // working directory for later exports.
  if (name == "export_csv") {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(env.dir / "exports", ec))
      fs::remove_all(e.path(), ec);
  }
  return 0;
}
