/*
 * Turns a command name and its JSON argument text into a CommandOutcome. Router::call finds the
 * name in kTable and runs its handler, which decodes the arguments through decode_and_run, calls
 * the command and passes its Result to a matching encode overload. An unknown name or undecodable
 * arguments end as rejected before any command runs, while an AppError from the command itself
 * ends as failed.
 */
#include "commands/router.hpp"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "commands/bootstrap.hpp"
#include "commands/context.hpp"
#include "commands/demo.hpp"
#include "commands/enrich.hpp"
#include "commands/export_csv.hpp"
#include "commands/library_edits.hpp"
#include "commands/openers.hpp"
#include "commands/settings.hpp"
#include "commands/sync.hpp"
#include "commands/test_connection.hpp"
#include "lib/json_reader.hpp"
#include "lib/json_writer.hpp"
#include "store/codec.hpp"

namespace kelvora {

// The text is stored unchecked, so callers must pass finished JSON.
CommandOutcome CommandOutcome::ok(std::string resultJson) {
  CommandOutcome o;
  o.kind = Kind::Ok;
  o.json = std::move(resultJson);
  return o;
}

CommandOutcome CommandOutcome::failed(AppError error) {
  CommandOutcome o;
  o.kind = Kind::Failed;
  // The JSON must be made before the move below, which may leave the error without its text.
  o.json = error.to_json();
  o.error = std::move(error);
  return o;
}

CommandOutcome CommandOutcome::rejected(std::string text) {
  CommandOutcome o;
  o.kind = Kind::Rejected;
  // Emptied first so that the quoted text is the whole JSON value; the plain text is kept beside
  // it.
  o.json.clear();
  append_json_string(o.json, text);
  o.text = std::move(text);
  return o;
}

namespace {

// ---- Argument decoding -------------------------------------------------------------

// What a decode run learned besides the values: which keys were present, which are
// required, and which key was being read when a failure happened.
struct DecodeState {
  // The views point at the key literals in the describe functions, which live as long as the
  // program, so they stay valid after the reader is gone.
  std::vector<std::string_view> required;
  std::vector<std::string_view> seen;
  std::string_view current;
};

// Handed to each command's argument description; every key is read by name.
class ArgsReader {
 public:
  ArgsReader(json::ObjectReader& o, DecodeState& st) : o_(o), st_(st) {}

  template <class T>
  void required(std::string_view key, T& out) {
    // Noting a key once lets a describe function run more than once in a single decode without
    // filling the list with repeats.
    if (std::find(st_.required.begin(), st_.required.end(), key) == st_.required.end()) {
      st_.required.push_back(key);
    }
    // Required and optional keys are read alike. The difference shows only afterwards, when
    // decode_args compares the two lists, so a required key that is present but null counts as
    // seen and is left to read_json to judge.
    read(key, out);
  }
  /// Missing or null leaves an std::optional empty.
  template <class T>
  void optional(std::string_view key, T& out) {
    read(key, out);
  }

 private:
  template <class T>
  void read(std::string_view key, T& out) {
    // Missing keys are reported by the router itself, in its own words.
    o_.field(key, false, [this, key, &out](json::ValueReader& v) {
      st_.current = key;
      st_.seen.push_back(key);
      using json::read_json;
      // The unqualified call considers the json overloads and also those in the namespace of T, so
      // a type can bring its own reader.
      read_json(v, out);
      // Reset only once the value has been read: a failure that leaves this callback early keeps
      // the key's name for the error text in decode_args.
      st_.current = {};
    });
  }

  // Both references are borrowed. The reader lives only inside the object callback, while the
  // state outlives it and carries the findings out.
  json::ObjectReader& o_;
  DecodeState& st_;
};

// Decodes `argsJson` with `describe(ArgsReader&, Args&)`. The rejection text, or nothing.
template <class Args, class Describe>
std::optional<std::string> decode_args(std::string_view command, std::string_view argsJson,
                                       Args& args, Describe&& describe) {
  DecodeState st;
  auto read = json::read_document(argsJson, [&](json::ValueReader& root) {
    root.object([&](json::ObjectReader& o) {
      ArgsReader reader(o, st);
      describe(reader, args);
    });
  });
  // Read failures are reported before missing keys, since a document that broke off may simply not
  // have reached them. The key is named only if one was being read at the time.
  if (!read) {
    if (!st.current.empty()) {
      return "invalid args `" + std::string(st.current) + "` for command `" + std::string(command) +
             "`: " + read.error().message;
    }
    return "invalid args for command `" + std::string(command) + "`: " + read.error().message;
  }
  // The list follows the order of the describe function, and only the first gap is named. For
  // export_csv, {"contents":"a"} gives "command export_csv missing required key path".
  for (std::string_view key : st.required) {
    if (std::find(st.seen.begin(), st.seen.end(), key) == st.seen.end()) {
      return "command " + std::string(command) + " missing required key " + std::string(key);
    }
  }
  return std::nullopt;
}

// Commands without arguments still get their argument text checked as an object.
struct NoArgs {};
void describe_none(ArgsReader&, NoArgs&) {}

// ---- Result encoding ---------------------------------------------------------------

template <class T>
std::string to_json_text(const T& value) {
  JsonWriter w;
  write_json(w, value);
  return w.take();
}

// Being a plain function, this overload is preferred to the template below for the same type, and
// so are the next two. The layout matters only to get_bootstrap; the other commands that return
// this payload use the default.
CommandOutcome encode(const Result<BootstrapPayload>& r, GameLayout layout = GameLayout::Objects) {
  if (!r) return CommandOutcome::failed(r.error());
  return CommandOutcome::ok(bootstrap_json(*r, layout));
}

CommandOutcome encode(const Result<void>& r) {
  if (!r) return CommandOutcome::failed(r.error());
  // Success carries no value here, so the page gets a JSON null.
  return CommandOutcome::ok("null");
}

CommandOutcome encode(const Result<std::string>& r) {
  if (!r) return CommandOutcome::failed(r.error());
  std::string text;
  // The text has to be quoted and escaped to be valid JSON: the path C:\a.csv is sent as
  // "C:\\a.csv".
  append_json_string(text, *r);
  return CommandOutcome::ok(std::move(text));
}

// Takes the remaining result types, each of which needs a write_json overload.
template <class T>
CommandOutcome encode(const Result<T>& r) {
  if (!r) return CommandOutcome::failed(r.error());
  return CommandOutcome::ok(to_json_text(*r));
}

// ---- The commands -----------------------------------------------------------------

using Handler = CommandOutcome (*)(CommandContext&, std::string_view name, std::string_view args);

// Args cannot be deduced from the parameters, so each handler names it. The arguments live in this
// frame, which means run must not keep references to them after it returns.
template <class Args, class Describe, class Run>
CommandOutcome decode_and_run(std::string_view name, std::string_view argsJson, Describe describe,
                              Run run) {
  // Value initialisation gives keys that are absent from the JSON their defaults.
  Args args{};
  if (auto rejection = decode_args(name, argsJson, args, describe)) {
    return CommandOutcome::rejected(std::move(*rejection));
  }
  return run(args);
}

// Shared with decode_bootstrap_args, so both ways in accept the same keys.
void describe_bootstrap(ArgsReader& r, BootstrapArgs& x) {
  r.optional("history", x.history);
  r.optional("descriptions", x.descriptions);
  r.optional("rows", x.rows);
}

CommandOutcome cmd_get_bootstrap(CommandContext& ctx, std::string_view name, std::string_view a) {
  return decode_and_run<BootstrapArgs>(name, a, describe_bootstrap, [&](BootstrapArgs& x) {
    // Missing, null and false all select Objects; only true selects Rows.
    const auto layout = x.rows.value_or(false) ? GameLayout::Rows : GameLayout::Objects;
    return encode(get_bootstrap(ctx, x), layout);
  });
}

CommandOutcome cmd_get_history(CommandContext& ctx, std::string_view name, std::string_view a) {
  return decode_and_run<HistoryArgs>(
      name, a, [](ArgsReader& r, HistoryArgs& x) { r.required("appIds", x.appIds); },
      [&](HistoryArgs& x) { return encode(get_history(ctx, x)); });
}

CommandOutcome cmd_get_descriptions(CommandContext& ctx, std::string_view name,
                                    std::string_view a) {
  // Borrows HistoryArgs because this command, too, takes just a list of AppIDs.
  return decode_and_run<HistoryArgs>(
      name, a, [](ArgsReader& r, HistoryArgs& x) { r.required("appIds", x.appIds); },
      [&](HistoryArgs& x) { return encode(get_descriptions(ctx, x)); });
}

// The wrapper mirrors the JSON, where the settings sit one level down under "input".
struct SaveSettingsArgs {
  SettingsInput input;
};
CommandOutcome cmd_save_settings(CommandContext& ctx, std::string_view name, std::string_view a) {
  return decode_and_run<SaveSettingsArgs>(
      name, a, [](ArgsReader& r, SaveSettingsArgs& x) { r.required("input", x.input); },
      [&](SaveSettingsArgs& x) { return encode(save_settings(ctx, x.input)); });
}

CommandOutcome cmd_test_connection(CommandContext& ctx, std::string_view name, std::string_view a) {
  return decode_and_run<TestConnectionArgs>(
      name, a,
      [](ArgsReader& r, TestConnectionArgs& x) {
        r.required("steamId", x.steamId);
        r.optional("apiKey", x.apiKey);
      },
      [&](TestConnectionArgs& x) { return encode(test_connection(ctx, x)); });
}

CommandOutcome cmd_sync_library(CommandContext& ctx, std::string_view name, std::string_view a) {
  return decode_and_run<NoArgs>(name, a, describe_none,
                                [&](NoArgs&) { return encode(sync_library(ctx)); });
}

CommandOutcome cmd_enrich_games(CommandContext& ctx, std::string_view name, std::string_view a) {
  return decode_and_run<EnrichArgs>(
      name, a,
      [](ArgsReader& r, EnrichArgs& x) {
        r.required("appIds", x.appIds);
        r.optional("force", x.force);
      },
      [&](EnrichArgs& x) { return encode(enrich_games(ctx, x)); });
}

CommandOutcome cmd_enrich_library(CommandContext& ctx, std::string_view name, std::string_view a) {
  return decode_and_run<EnrichLibraryArgs>(
      name, a, [](ArgsReader& r, EnrichLibraryArgs& x) { r.optional("force", x.force); },
      [&](EnrichLibraryArgs& x) { return encode(enrich_library(ctx, x)); });
}

struct CancelResult {
  bool cancelled = false;
};
// Declared after to_json_text but still found, because the call there depends on T and the lookup
// at instantiation includes the namespace of CancelResult.
void write_json(JsonWriter& w, const CancelResult& r) {
  w.begin_object();
  w.member("cancelled", r.cancelled);
  w.end_object();
}

CommandOutcome cmd_cancel_enrichment(CommandContext& ctx, std::string_view name,
                                     std::string_view a) {
  return decode_and_run<NoArgs>(name, a, describe_none, [&](NoArgs&) {
    // Wrapped in a Result only to fit encode. Cancelling has no error case, so false, meaning no
    // run was going, is still an ok outcome.
    return encode(Result<CancelResult>(CancelResult{cancel_enrichment(ctx.state)}));
  });
}

CommandOutcome cmd_update_game_details(CommandContext& ctx, std::string_view name,
                                       std::string_view a) {
  return decode_and_run<GameDetailsArgs>(
      name, a,
      [](ArgsReader& r, GameDetailsArgs& x) {
        // Only the AppID is required: {"appId":10} is a valid call that removes the purchase
        // details of game 10.
        r.required("appId", x.appId);
        r.optional("purchasePrice", x.purchasePrice);
        r.optional("purchaseDate", x.purchaseDate);
      },
      [&](GameDetailsArgs& x) { return encode(update_game_details(ctx, x)); });
}

struct RankingFilterArgs {
  RankingFilter input;
};
CommandOutcome cmd_save_ranking_filter(CommandContext& ctx, std::string_view name,
                                       std::string_view a) {
  return decode_and_run<RankingFilterArgs>(
      name, a, [](ArgsReader& r, RankingFilterArgs& x) { r.required("input", x.input); },
      [&](RankingFilterArgs& x) { return encode(save_ranking_filter(ctx, x.input)); });
}

CommandOutcome cmd_load_demo(CommandContext& ctx, std::string_view name, std::string_view a) {
  return decode_and_run<NoArgs>(name, a, describe_none,
                                [&](NoArgs&) { return encode(load_demo(ctx)); });
}

CommandOutcome cmd_export_csv(CommandContext& ctx, std::string_view name, std::string_view a) {
  return decode_and_run<ExportArgs>(
      name, a,
      [](ArgsReader& r, ExportArgs& x) {
        r.required("path", x.path);
        // Required means present, not filled: an empty string passes and writes an empty file.
        r.required("contents", x.contents);
      },
      [&](ExportArgs& x) { return encode(export_csv(ctx, x)); });
}

CommandOutcome cmd_clear_cache(CommandContext& ctx, std::string_view name, std::string_view a) {
  return decode_and_run<NoArgs>(name, a, describe_none,
                                [&](NoArgs&) { return encode(clear_cache(ctx)); });
}

CommandOutcome cmd_open_data_folder(CommandContext& ctx, std::string_view name,
                                    std::string_view a) {
  return decode_and_run<NoArgs>(name, a, describe_none,
                                [&](NoArgs&) { return encode(open_data_folder(ctx)); });
}

CommandOutcome cmd_open_external(CommandContext& ctx, std::string_view name, std::string_view a) {
  return decode_and_run<ExternalLinkArgs>(
      name, a,
      [](ArgsReader& r, ExternalLinkArgs& x) {
        // Which other keys are needed depends on the kind, so they are optional here.
        // build_external_url reports a missing one, which makes the outcome failed and not
        // rejected.
        r.required("kind", x.kind);
        r.optional("appId", x.appId);
        r.optional("gameName", x.gameName);
        r.optional("tiebaForum", x.tiebaForum);
      },
      [&](ExternalLinkArgs& x) { return encode(open_external(ctx, x)); });
}

struct Entry {
  std::string_view name;
  Handler handler;
};

// The size is written by hand and must grow with the list. Too many entries do not compile, but
// too few leave a blank entry whose handler is null and which an empty command name would match.
constexpr std::array<Entry, 16> kTable = {{
    {"get_bootstrap", cmd_get_bootstrap},
    {"save_settings", cmd_save_settings},
    {"test_connection", cmd_test_connection},
    {"sync_library", cmd_sync_library},
    {"enrich_games", cmd_enrich_games},
    {"update_game_details", cmd_update_game_details},
    {"save_ranking_filter", cmd_save_ranking_filter},
    {"load_demo", cmd_load_demo},
    {"export_csv", cmd_export_csv},
    {"clear_cache", cmd_clear_cache},
    {"open_data_folder", cmd_open_data_folder},
    {"open_external", cmd_open_external},
    {"enrich_library", cmd_enrich_library},
    {"cancel_enrichment", cmd_cancel_enrichment},
    {"get_history", cmd_get_history},
    {"get_descriptions", cmd_get_descriptions},
}};

}  // namespace

std::optional<BootstrapArgs> decode_bootstrap_args(std::string_view argsJson) {
  BootstrapArgs args;
  // A returned text means the decoding was rejected. The text itself is dropped, so callers learn
  // only that the arguments were unusable.
  if (decode_args("get_bootstrap", argsJson, args, describe_bootstrap)) return std::nullopt;
  return args;
}

std::span<const std::string_view> command_names() {
  // Static storage keeps the returned span valid after the call, and filling it from kTable at
  // compile time keeps the names and their order in step with the table.
  static constexpr auto kNames = [] {
    std::array<std::string_view, kTable.size()> names{};
    for (std::size_t i = 0; i < kTable.size(); ++i) names[i] = kTable[i].name;
    return names;
  }();
  return kNames;
}

CommandOutcome Router::call(std::string_view name, std::string_view argsJson,
                            EventSink& events) const {
  for (const Entry& e : kTable) {
    // Names must match exactly, case included, and the first match wins.
    if (e.name != name) continue;
    // Built anew for each call around borrowed objects. state_.clock is dereferenced here, so it
    // must be set before the first known command arrives.
    CommandContext ctx{state_, *state_.clock, steam_, opener_, events};
    return e.handler(ctx, e.name, argsJson);
  }
  return CommandOutcome::rejected("unknown command `" + std::string(name) + "`");
}

}  // namespace kelvora
