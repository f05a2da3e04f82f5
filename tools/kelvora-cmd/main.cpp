// kelvora-cmd [--data-dir DIR] [--now SECONDS] [--steam-api-base URL] [--store-base URL]
//             [--no-launch] COMMAND [ARGS_JSON]
//
// Runs one command against the data directory exactly as the program would. stdout gets
// one JSON document: the result (exit 0), the AppError object (exit 1), or a plain text
// as a JSON string (exit 2: the router's refusals, and this tool's own usage and
// start-up failures). Events go to stderr, one JSON object per line. During
// enrich_library, a stop request (SIGINT/SIGTERM; Ctrl+C or closing the console on
// Windows) cancels the run, which still prints its result.

#include <charconv>
#include <cstdio>
#include <iostream>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/startup.hpp"
#include "commands/enrich.hpp"
#include "commands/router.hpp"
#include "commands/url.hpp"
#include "lib/json_writer.hpp"
#include "platform/console.hpp"
#include "platform/opener.hpp"
#include "platform/path_text.hpp"

namespace {

using namespace kelvora;

constexpr std::string_view kUsage =
    "usage: kelvora-cmd [--data-dir DIR] [--now SECONDS] [--steam-api-base URL] "
    "[--store-base URL] [--no-launch] COMMAND [ARGS_JSON|-]";

std::mutex gStderr;

void stderr_line(const std::string& line) {
  std::lock_guard g(gStderr);
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
}

class StderrEvents final : public EventSink {
 public:
  void emit(std::string_view event, std::string payloadJson) override {
    JsonWriter w;
    w.begin_object();
    w.member("event", event);
    w.key("payload");
    w.raw_value(payloadJson);
    w.end_object();
    stderr_line(w.take());
  }
};

// --no-launch: say what would have been opened instead of opening it.
class PrintingOpener final : public Opener {
 public:
  std::expected<void, std::string> open_folder(const std::filesystem::path& dir) override {
    print(platform::path_to_utf8(dir));
    return {};
  }
  std::expected<void, std::string> open_url(std::string_view url) override {
    print(url);
    return {};
  }

 private:
  static void print(std::string_view target) {
    JsonWriter w;
    w.begin_object();
    w.member("open", target);
    w.end_object();
    stderr_line(w.take());
  }
};

int finish(std::string_view json, int code) {
  std::fwrite(json.data(), 1, json.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
  return code;
}

int plain(std::string_view text) {
  std::string json;
  append_json_string(json, text);
  return finish(json, 2);
}

// The Steam client may only be pointed at this machine: the API key travels in the
// request, so it must never go to a third party by way of an option.
bool loopback_base(std::string_view url) {
  auto p = parse_url(url);
  if (!p || (p->scheme != "http" && p->scheme != "https")) return false;
  return p->host == "127.0.0.1" || p->host == "localhost" || p->host == "[::1]";
}

struct Options {
  std::optional<std::filesystem::path> dataDir;
  std::optional<std::int64_t> now;
  std::optional<std::string> apiBase;
  std::optional<std::string> storefrontBase;
  bool noLaunch = false;
  std::string command;
  std::optional<std::string> args;
};

// Error: the text to print.
std::expected<Options, std::string> parse_options(const std::vector<std::string>& argv) {
  const auto argc = static_cast<int>(argv.size());
  Options o;
  std::vector<std::string_view> positional;
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    auto value = [&](std::string_view name) -> std::expected<std::string_view, std::string> {
      // "--name VALUE" or "--name=VALUE".
      if (a.size() > name.size() && a[name.size()] == '=') return a.substr(name.size() + 1);
      if (i + 1 >= argc)
        return std::unexpected(std::string(name) + " needs a value; " + std::string(kUsage));
      return std::string_view(argv[++i]);
    };
    auto is = [&](std::string_view name) {
      return a == name || (a.starts_with(name) && a.size() > name.size() && a[name.size()] == '=');
    };
    if (!positional.empty() || a == "-" || !a.starts_with("--")) {
      positional.push_back(a);
    } else if (is("--data-dir")) {
      auto v = value("--data-dir");
      if (!v) return std::unexpected(v.error());
      if (v->empty()) return std::unexpected(std::string("--data-dir needs a folder"));
      o.dataDir = platform::path_from_utf8(*v);
    } else if (is("--now")) {
      auto v = value("--now");
      if (!v) return std::unexpected(v.error());
      std::int64_t t = 0;
      auto [end, ec] = std::from_chars(v->data(), v->data() + v->size(), t);
      if (ec != std::errc() || end != v->data() + v->size() || t < 0) {
        return std::unexpected("--now needs whole Unix seconds, got `" + std::string(*v) + "`");
      }
      o.now = t;
    } else if (is("--steam-api-base") || is("--store-base")) {
      bool api = is("--steam-api-base");
      auto v = value(api ? "--steam-api-base" : "--store-base");
      if (!v) return std::unexpected(v.error());
      if (!loopback_base(*v)) {
        return std::unexpected(
            "base addresses must be http(s) on 127.0.0.1, localhost or [::1], got `" +
            std::string(*v) + "`");
      }
      std::string base(*v);
      while (base.ends_with('/')) base.pop_back();
      (api ? o.apiBase : o.storefrontBase) = std::move(base);
    } else if (a == "--no-launch") {
      o.noLaunch = true;
    } else {
      return std::unexpected("unknown option `" + std::string(a) + "`; " + std::string(kUsage));
    }
  }
  if (positional.empty() || positional.size() > 2) return std::unexpected(std::string(kUsage));
  o.command = std::string(positional[0]);
  if (positional.size() == 2) o.args = std::string(positional[1]);
  return o;
}

}  // namespace

int main(int argc, char** argv) {
  platform::use_binary_standard_streams();
  auto options = parse_options(platform::utf8_arguments(argc, argv));
  if (!options) return plain(options.error());

  // A stop request cancels the run; one that comes during start-up cancels it once it has
  // begun. The watch starts before any other thread and reaches the state only through
  // `running`.
  struct Running {
    std::mutex mutex;
    AppState* state = nullptr;
    bool over = false;
  };
  auto running = std::make_shared<Running>();
  std::optional<platform::StopRequestWatch> stopWatch;
  if (options->command == "enrich_library") {
    stopWatch.emplace([running] {
      std::lock_guard lock(running->mutex);
      if (running->over) return true;
      return running->state && cancel_enrichment(*running->state);
    });
  }

  std::string args = options->args.value_or("{}");
  if (args == "-") {
    args.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    if (std::cin.bad()) return plain("could not read the arguments from standard input");
  }

  StartupOptions startup;
  if (options->dataDir) {
    std::error_code ec;
    auto absolute = std::filesystem::absolute(*options->dataDir, ec);
    startup.dataDir = ec ? *options->dataDir : absolute;
  }
  if (options->now) startup.clock = std::make_shared<FixedClock>(*options->now);
  auto state = start_app_state(startup);
  if (!state) {
    // Another process's data directory: an IO_ERROR like any failed command.
    if (state.error().error) return finish(state.error().error->to_json(), 1);
    return plain(std::string(kStartupFailure) + ": " + state.error().text);
  }

  SteamClientOptions steam;
  if (options->apiBase) steam.endpoints.webApiBase = *options->apiBase;
  if (options->storefrontBase) steam.endpoints.storefrontBase = *options->storefrontBase;

  platform::DesktopOpener desktop;
  PrintingOpener printing;
  Opener& opener = options->noLaunch ? static_cast<Opener&>(printing) : desktop;

  StderrEvents events;
  {
    std::lock_guard lock(running->mutex);
    running->state = state->get();
  }
  Router router(**state, steam, opener);
  CommandOutcome out = router.call(options->command, args, events);
  stopWatch.reset();
  {
    std::lock_guard lock(running->mutex);
    running->state = nullptr;  // the state ends with main
    running->over = true;
  }
  switch (out.kind) {
    case CommandOutcome::Kind::Ok:
      return finish(out.json, 0);
    case CommandOutcome::Kind::Failed:
      return finish(out.json, 1);
    case CommandOutcome::Kind::Rejected:
      break;
  }
  return finish(out.json, 2);
}
