#pragma once

#include <optional>
#include <string>

namespace kelvora::platform {

/// The proxy the desktop is configured with, as "host:port" (or an address with its
/// scheme), or nothing.
///
/// Linux: GNOME's `org.gnome.system.proxy` settings, read through GSettings when that
/// schema is installed. Only the "manual" mode counts: its http host and port win,
/// otherwise its https host and port; SOCKS, automatic (PAC) and "none" give nothing,
/// as does a desktop without the schema. The caller normalises the address (adds
/// "http://").
/// Windows: the ProxyEnable and ProxyServer values of the per-user Internet Settings key
/// (HKCU\Software\Microsoft\Windows\CurrentVersion\Internet Settings), read raw and
/// turned into an address by parse_internet_settings_proxy (system_proxy_values.hpp).
std::optional<std::string> read_desktop_proxy();

}  // namespace kelvora::platform
