// The system-proxy reader: whatever the registry holds, the result is nothing or an
// http(s) address with a host; no error ever escapes.

#include "fuzz_support.hpp"
#include "platform/system_proxy_values.hpp"

using namespace kelvora;
using namespace kelvora::platform;

namespace {

void check_address(const std::optional<std::string>& a, const char* from) {
  if (!a) return;
  FUZZ_CHECK(a->starts_with("http://") || a->starts_with("https://"), "%s gave %s", from,
             a->c_str());
  const std::string_view rest = std::string_view(*a).substr(a->find("://") + 3);
  // Extra slashes after the scheme are skipped, as browsers do ("http:///h" is host h).
  FUZZ_CHECK(rest.find_first_not_of('/') != std::string_view::npos,
             "%s gave an address without a host: %s", from, a->c_str());
  for (unsigned char c : *a) {
    FUZZ_CHECK(c > 0x20 && c != 0x7F, "%s gave an address with byte 0x%02x", from, c);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input in(data, size);
  const std::uint8_t flags = in.byte();
  std::optional<RegistryValue> enable;
  std::optional<RegistryValue> server;
  if (flags & 1)
    enable = RegistryValue{static_cast<std::uint32_t>(in.byte() % 9), std::string(in.piece())};
  if (flags & 2)
    server = RegistryValue{static_cast<std::uint32_t>(in.byte() % 9), std::string(in.rest())};

  check_address(parse_internet_settings_proxy(enable, server), "registry");
  const std::string_view text = server ? std::string_view(server->data) : in.rest();
  check_address(pick_proxy_server(text), "ProxyServer");
  check_address(normalize_proxy_address(text), "address");
  (void)utf16le_to_utf8(text);
  return 0;
}
