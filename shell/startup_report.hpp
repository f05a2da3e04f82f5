#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string_view>

namespace kelvora::shell {

/// The environment variable that turns the start-up report on: a file path. The
/// start-up benchmark sets it; a normal run never does, and then nothing here runs.
inline constexpr const char* kStartupReportVariable = "KELVORA_STARTUP_REPORT";

/// Notes a named moment of the native start-up (wall clock) for the report; does
/// nothing unless the report is on.
void startup_checkpoint(std::string_view name);

/// With the report on: once the page has painted and, when `mark` is not empty, set the
/// performance mark `mark`, writes one JSON object with the page's paint entries, its
/// marks and the native checkpoints (milliseconds since the Unix epoch) to the file and
/// closes `window`. Returns false when the report is off.
bool report_startup_when_drawn(WebKitWebView* view, GtkWindow* window, std::string_view mark);

}  // namespace kelvora::shell
