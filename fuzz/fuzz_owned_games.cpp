// The owned-games answer reader: never crashes; what it returns is a list of games that
// the store accepts as they are (no AppID 0) and writes as valid JSON.

#include "fuzz_support.hpp"
#include "lib/json_writer.hpp"
#include "steam/web_api.hpp"
#include "store/codec.hpp"
#include "store/normalize.hpp"

using namespace kelvora;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  auto r = parse_owned_games(body, 1'793'704'031);
  if (!r) {
    FUZZ_CHECK(r.error().code == ErrorCode::SteamError, "code %s",
               std::string(r.error().code_text()).c_str());
    return 0;
  }
  PersistedStore store = fresh_store(1'793'704'031);
  for (const StoredGame& g : r->games) {
    FUZZ_CHECK(g.appId != 0, "AppID 0 kept");
    store.games.push_back(g);
  }
  normalize_store(store, 1'793'704'031);
  const std::string text = encode_store(store, "");
  FUZZ_CHECK(fuzz::is_json(text), "store with these games is not JSON");
  auto back = decode_store(text);
  FUZZ_CHECK(back.has_value(), "store with these games does not read back: %s",
             back ? "" : back.error().message.c_str());
  return 0;
}
