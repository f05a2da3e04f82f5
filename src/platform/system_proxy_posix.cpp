/*
 * Reads GNOME's manual proxy settings through GSettings and reduces them to one "host:port"
 * string. read_desktop_proxy opens the settings only after the schema has been found, then asks
 * host_port for the http child and, if that gives nothing, for the https child.
 */
#include "platform/system_proxy.hpp"

#include <gio/gio.h>

#include <string_view>

namespace kelvora::platform {

namespace {

// "host:port" of one child (http, https) of the proxy settings, or nothing.
std::optional<std::string> host_port(GSettings* proxy, const char* child) {
  GSettings* sub = g_settings_get_child(proxy, child);
  if (!sub) return std::nullopt;
  gchar* host = g_settings_get_string(sub, "host");
  const gint port = g_settings_get_int(sub, "port");
  g_object_unref(sub);
  std::string h = host ? host : "";
  g_free(host);
  // An empty host or a port outside 1 to 65535 counts as unset, which lets the caller go on to the
  // next child.
  if (h.empty() || port <= 0 || port > 65535) return std::nullopt;
  // A bare IPv6 address needs brackets before the port.
  if (h.find(':') != std::string::npos && h.front() != '[') h = "[" + h + "]";
  return h + ":" + std::to_string(port);
}

}  // namespace

std::optional<std::string> read_desktop_proxy() {
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  if (!source) return std::nullopt;
  // g_settings_new would abort the process for a schema that is not installed; this lookup gives
  // null instead.
  GSettingsSchema* schema = g_settings_schema_source_lookup(source, "org.gnome.system.proxy", TRUE);
  if (!schema) return std::nullopt;
  GSettings* settings = g_settings_new_full(schema, nullptr, nullptr);
  // The settings object holds its own reference to the schema, so this one can go at once.
  g_settings_schema_unref(schema);
  if (!settings) return std::nullopt;

  std::optional<std::string> result;
  gchar* mode = g_settings_get_string(settings, "mode");
  if (mode && std::string_view(mode) == "manual") {
    result = host_port(settings, "http");
    if (!result) result = host_port(settings, "https");
  }
  g_free(mode);
  g_object_unref(settings);
  return result;
}

}  // namespace kelvora::platform
