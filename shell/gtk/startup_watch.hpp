#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string_view>

namespace kelvora::shell {

/// With the start-up report on (shell/core/startup_report.hpp): once the page has painted
/// and, when `mark` is not empty, set the performance mark `mark`, writes the report and
/// closes `window`. Returns false when the report is off.
bool report_startup_when_drawn(WebKitWebView* view, GtkWindow* window, std::string_view mark);

}  // namespace kelvora::shell
