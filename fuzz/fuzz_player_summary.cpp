// The player-summary answer reader: never crashes; a profile it returns is written as
// valid JSON; failures are STEAM_ERROR or PRIVATE_PROFILE only.

#include "fuzz_support.hpp"
#include "lib/json_writer.hpp"
#include "steam/web_api.hpp"
#include "store/codec.hpp"

using namespace kelvora;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  auto r = parse_player_profile(body, "76561198000000000");
  if (!r) {
    FUZZ_CHECK(
        r.error().code == ErrorCode::SteamError || r.error().code == ErrorCode::PrivateProfile,
        "code %s", std::string(r.error().code_text()).c_str());
    return 0;
  }
  JsonWriter w;
  write_json(w, *r);
  FUZZ_CHECK(fuzz::is_json(w.take()), "profile is not written as JSON");
  return 0;
}
