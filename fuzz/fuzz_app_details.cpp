// The app-details answer reader: never crashes; what it returns is written as valid JSON
// and, put into a store, survives normalisation and a write/read round trip.

#include "fuzz_support.hpp"
#include "lib/json_writer.hpp"
#include "steam/app_details.hpp"
#include "store/codec.hpp"
#include "store/normalize.hpp"

using namespace kelvora;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input in(data, size);
  // Mostly the AppID of the seeds, sometimes another one.
  const std::uint32_t appId = in.byte() < 200 ? 570u : in.u32();
  const std::string_view body = in.rest();
  auto r = parse_app_details(body, appId, 1'793'704'031);
  if (!r) {
    FUZZ_CHECK(
        r.error().code == ErrorCode::SteamError || r.error().code == ErrorCode::StorefrontError,
        "code %s", std::string(r.error().code_text()).c_str());
    return 0;
  }
  {
    JsonWriter w;
    write_json(w, r->metadata);
    FUZZ_CHECK(fuzz::is_json(w.take()), "metadata is not written as JSON");
  }
  PersistedStore store = fresh_store(1'793'704'031);
  store.metadata[app_key(appId)] = r->metadata;
  if (r->price) {
    JsonWriter w;
    write_json(w, *r->price);
    FUZZ_CHECK(fuzz::is_json(w.take()), "price is not written as JSON");
    store.prices[app_key(appId)] = *r->price;
  }
  normalize_store(store, 1'793'704'031);
  const std::string text = encode_store(store, "");
  auto back = decode_store(text);
  FUZZ_CHECK(back.has_value(), "store with these details does not read back: %s\n%s",
             back ? "" : back.error().message.c_str(), text.c_str());
  return 0;
}
