#pragma once

#include <string>
#include <string_view>

namespace kelvora::shell {

/// The environment variable that turns the start-up report on: a file path. The
/// start-up benchmark sets it; a normal run never does, and then nothing here runs.
inline constexpr const char* kStartupReportVariable = "KELVORA_STARTUP_REPORT";

/// True when the report is on.
bool startup_report_enabled();

/// Notes a named moment of the native start-up (wall clock) for the report; does
/// nothing unless the report is on.
void startup_checkpoint(std::string_view name);

/// The script the window runs in the page until it answers with a non-empty string: once
/// the page has painted and, when `mark` is not empty, set the performance mark `mark`, it
/// returns the page's paint entries, marks and resource timings as JSON text.
std::string startup_report_script(std::string_view mark);

/// Writes one JSON object with the page's answer and the native checkpoints (milliseconds
/// since the Unix epoch) to the report file.
void write_startup_report(std::string_view pageJson);

}  // namespace kelvora::shell
