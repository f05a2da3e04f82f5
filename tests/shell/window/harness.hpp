#pragma once

// Helpers for driving the real window from a test: a private Xvfb display, the main
// loop, scripts in the page and screenshots.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <functional>
#include <string>

namespace kelvora::shell::testing {

/// Runs the main loop until `done` holds; false when `seconds` pass first.
bool pump_until(const std::function<bool()>& done, double seconds);
void pump_for(double seconds);

/// Runs an async function body in the page; returns its result as text (the body
/// should return a string) or "ERROR: <message>". The default bound is generous: a
/// script returns in milliseconds, but WebKit shares a loaded machine.
std::string run_js(WebKitWebView* view, const std::string& body, double timeoutSeconds = 60);

/// Writes what the web view shows to `file` as PNG.
bool save_snapshot(WebKitWebView* view, const std::filesystem::path& file);

/// Where screenshots and timings are kept for a person to look at.
std::filesystem::path artifact_dir();

}  // namespace kelvora::shell::testing
