#include "platform/system_proxy.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <stdlib.h>

namespace kelvora {
namespace {

// GNOME's proxy settings through an in-memory GSettings backend (set before GIO picks
// its default backend), so the test neither needs nor touches a desktop session.
class GnomeProxy : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { setenv("GSETTINGS_BACKEND", "memory", 1); }

  void SetUp() override {
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    GSettingsSchema* schema =
        source ? g_settings_schema_source_lookup(source, "org.gnome.system.proxy", TRUE) : nullptr;
    if (!schema) GTEST_SKIP() << "org.gnome.system.proxy schema not installed";
    g_settings_schema_unref(schema);
    settings_ = g_settings_new("org.gnome.system.proxy");
    set("none", "", 0, "", 0);
  }
  void TearDown() override {
    if (settings_) g_object_unref(settings_);
  }

  void set(const char* mode, const char* httpHost, int httpPort, const char* httpsHost,
           int httpsPort) {
    g_settings_set_string(settings_, "mode", mode);
    GSettings* http = g_settings_get_child(settings_, "http");
    g_settings_set_string(http, "host", httpHost);
    g_settings_set_int(http, "port", httpPort);
    g_object_unref(http);
    GSettings* https = g_settings_get_child(settings_, "https");
    g_settings_set_string(https, "host", httpsHost);
    g_settings_set_int(https, "port", httpsPort);
    g_object_unref(https);
  }

  GSettings* settings_ = nullptr;
};

TEST_F(GnomeProxy, ManualModeHttpWinsThenHttps) {
  EXPECT_EQ(platform::read_desktop_proxy(), std::nullopt);  // mode none
  set("manual", "10.0.0.1", 3128, "10.0.0.2", 8443);
  EXPECT_EQ(platform::read_desktop_proxy(), "10.0.0.1:3128");
  set("manual", "", 0, "10.0.0.2", 8443);
  EXPECT_EQ(platform::read_desktop_proxy(), "10.0.0.2:8443");
  set("manual", "::1", 8080, "", 0);
  EXPECT_EQ(platform::read_desktop_proxy(), "[::1]:8080");
  set("manual", "", 0, "", 0);
  EXPECT_EQ(platform::read_desktop_proxy(), std::nullopt);
  set("auto", "10.0.0.1", 3128, "", 0);  // a PAC file is not followed
  EXPECT_EQ(platform::read_desktop_proxy(), std::nullopt);
  set("none", "10.0.0.1", 3128, "", 0);
  EXPECT_EQ(platform::read_desktop_proxy(), std::nullopt);
}

// Through the machine's own backend (dconf where installed), as the program reads it: the
// backend's worker thread stays alive between reads, and every read gives the same answer.
// Under ThreadSanitizer this is also the check that GLib's hand-over to that thread is
// not mistaken for a race of ours.
TEST(DesktopProxy, RepeatedReadsThroughTheDefaultBackendAgree) {
  const std::optional<std::string> first = platform::read_desktop_proxy();
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(platform::read_desktop_proxy(), first) << "read " << i;
    g_usleep(2000);
  }
}

}  // namespace
}  // namespace kelvora
