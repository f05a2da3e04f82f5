// The program's entry: start-up, then the window until it is closed.
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "shell/app_config.hpp"
#include "shell/assets.hpp"
#include "shell/backend.hpp"
#include "shell/test_options.hpp"
#include "shell/window.hpp"

namespace {

[[noreturn]] void fail(std::string_view description) {
  std::fprintf(stderr, "运行 Kelvora失败: %.*s\n", static_cast<int>(description.size()), description.data());
  std::fflush(stderr);
  std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace kelvora::shell;

  TestOptions test;
#ifdef KELVORA_TEST_BUILD
  auto parsed = parse_test_options(std::vector<std::string>(argv + 1, argv + argc));
  if (!parsed) fail(parsed.error());
  test = *parsed;
#else
  // The program reads no options of its own.
  (void)argc;
  (void)argv;
#endif

  // GTK gets no arguments either, so nothing on the command line changes its behaviour.
  if (!gtk_init_check(nullptr, nullptr)) fail("无法连接到图形显示");

  auto backEnd = start_back_end(test);
  if (!backEnd) fail(backEnd.error());

  ShellOptions options;
#ifdef KELVORA_DEV_SERVER
  options.startUrl = std::string(kDevServerUrl);
  options.extraTrustedOrigin = std::string(kDevServerUrl);
  options.developerExtras = true;
#else
  options.assets = frontend_files();
  options.startUrl = std::string(kEntryUrl);
#endif
  options.automation = test.automation;

  Shell shell(options, (*backEnd)->handler());
  if (auto error = install_window_icon(shell)) fail(*error);
  shell.show();
  shell.run();

  // Every change was saved when it was made, and saves replace the file atomically,
  // so a command still waiting on the network can simply be dropped.
  if (shell.busy_commands() > 0) {
    std::fflush(nullptr);
    std::_Exit(0);
  }
  return 0;
}
