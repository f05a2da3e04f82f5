#include "platform/console.hpp"

// clang-format off
#include <windows.h>  // before the other Windows headers, which rely on its types
#include <shellapi.h>
// clang-format on
#include <fcntl.h>
#include <io.h>

#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>

namespace kelvora::platform {

namespace {

std::string to_utf8(const wchar_t* text) {
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 1) return {};
  std::string out(static_cast<std::size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
  out.pop_back();  // the terminating NUL
  return out;
}

}  // namespace

std::vector<std::string> utf8_arguments(int argc, char** argv) {
  int count = 0;
  wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (!wide) return std::vector<std::string>(argv, argv + argc);
  std::vector<std::string> args;
  args.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) args.push_back(to_utf8(wide[i]));
  ::LocalFree(wide);
  return args;
}

void use_binary_standard_streams() {
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
}

// The console calls the handler on a thread of its own; it reaches the callback through
// this one process-wide state, cleared when the watch goes.
struct StopRequestWatch::State {
  std::mutex mutex;
  std::function<bool()> onStop;
  bool done = false;  // onStop has returned true
  bool gone = false;
};

namespace {

std::mutex gWatchMutex;
std::shared_ptr<StopRequestWatch::State> gWatch;

BOOL WINAPI on_console_event(DWORD event) {
  std::shared_ptr<StopRequestWatch::State> state;
  {
    std::lock_guard lock(gWatchMutex);
    state = gWatch;
  }
  if (!state) return FALSE;
  // The system ends the process when the handler of a close returns: then it also waits
  // a few seconds for the stopped work to save and print its result.
  const bool closing =
      event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT;
  for (int tick = 0;; ++tick) {
    {
      std::lock_guard lock(state->mutex);
      if (state->gone) break;
      if (!state->done && state->onStop && state->onStop()) state->done = true;
      if (state->done && !closing) break;
    }
    if (closing && tick >= 200) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return TRUE;
}

}  // namespace

StopRequestWatch::StopRequestWatch(std::function<bool()> onStop)
    : state_(std::make_shared<State>()) {
  state_->onStop = std::move(onStop);
  {
    std::lock_guard lock(gWatchMutex);
    gWatch = state_;
  }
  ::SetConsoleCtrlHandler(&on_console_event, TRUE);
}

StopRequestWatch::~StopRequestWatch() {
  {
    std::lock_guard lock(state_->mutex);
    state_->onStop = nullptr;
    state_->gone = true;
  }
  std::lock_guard lock(gWatchMutex);
  if (gWatch == state_) gWatch = nullptr;
}

}  // namespace kelvora::platform
