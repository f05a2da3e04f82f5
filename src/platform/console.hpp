#pragma once

// What a console program needs from the system: its arguments as UTF-8, standard streams
// that pass bytes through unchanged, and a word when the user asks it to stop.

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kelvora::platform {

/// The program's arguments as UTF-8, argv[0] included. On Windows they are read from the
/// UTF-16 command line: `argv` there is in the ANSI code page, which loses Chinese text.
std::vector<std::string> utf8_arguments(int argc, char** argv);

/// Puts stdin, stdout and stderr in binary mode where the system would otherwise translate
/// line ends (Windows), so that JSON goes out byte for byte.
void use_binary_standard_streams();

/// When the user asks the process to stop — SIGINT or SIGTERM on Linux; Ctrl+C,
/// Ctrl+Break or closing the console window on Windows — calls `onStop` on a thread of
/// its own, again every 20 ms until it returns true (the work it stops may not have begun
/// yet) or the watch is gone. While the watch lives those requests no longer end the
/// process at once. Construct it before any other thread starts (on Linux threads inherit
/// the blocked signals).
class StopRequestWatch {
 public:
  explicit StopRequestWatch(std::function<bool()> onStop);
  ~StopRequestWatch();
  StopRequestWatch(const StopRequestWatch&) = delete;
  StopRequestWatch& operator=(const StopRequestWatch&) = delete;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace kelvora::platform
