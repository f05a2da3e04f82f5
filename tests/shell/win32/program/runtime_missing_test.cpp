// The program on a machine without the WebView2 runtime (older Windows 10; Wine has none).
// Under Wine without a display the message box returns at once, so the test reads the text
// from the program's error stream, where the program writes it as well.
#include <gtest/gtest.h>
#include <shlobj.h>
#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>

#include "shell/win32/webview2_runtime.hpp"

namespace kelvora::shell {
namespace {

namespace fs = std::filesystem;

fs::path known_folder(const KNOWNFOLDERID& id) {
  PWSTR raw = nullptr;
  fs::path out;
  if (SUCCEEDED(SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &raw)) && raw) out = raw;
  CoTaskMemFree(raw);
  return out;
}

// Every file and folder under `root` with its size and time; empty when there is no root.
std::map<fs::path, std::string> listing(const fs::path& root) {
  std::map<fs::path, std::string> out;
  std::error_code ec;
  if (!fs::exists(root, ec)) return out;
  out[root] = "folder";
  for (auto it = fs::recursive_directory_iterator(root, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    std::error_code e;
    const auto size = it->is_regular_file(e) ? it->file_size(e) : 0;
    const auto time = it->last_write_time(e).time_since_epoch().count();
    out[it->path()] = std::to_string(size) + "@" + std::to_string(time);
  }
  return out;
}

struct ProgramRun {
  DWORD exit = 0;
  std::string err;
  bool finished = false;
};

// Starts `program` with its error stream on a pipe and waits up to `seconds` for it.
ProgramRun run(const fs::path& program, double seconds) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE readEnd = nullptr;
  HANDLE writeEnd = nullptr;
  EXPECT_TRUE(CreatePipe(&readEnd, &writeEnd, &inherit, 0));
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = writeEnd;
  startup.hStdError = writeEnd;
  PROCESS_INFORMATION process{};
  std::wstring commandLine = L"\"" + program.wstring() + L"\"";
  ProgramRun result;
  const BOOL started = CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                                      0, nullptr, nullptr, &startup, &process);
  CloseHandle(writeEnd);
  EXPECT_TRUE(started) << "cannot start " << program;
  if (started) {
    // Read while the program runs and once more when it has ended: a process the system
    // starts on the program's behalf (Wine's desktop) may keep the pipe open, so its end
    // never comes.
    auto drain = [&] {
      DWORD available = 0;
      while (PeekNamedPipe(readEnd, nullptr, 0, nullptr, &available, nullptr) && available > 0) {
        char buffer[4096];
        DWORD got = 0;
        if (!ReadFile(readEnd, buffer, std::min<DWORD>(available, sizeof buffer), &got, nullptr) ||
            got == 0) {
          break;
        }
        result.err.append(buffer, got);
      }
    };
    const DWORD deadline = GetTickCount() + static_cast<DWORD>(seconds * 1000);
    while (!result.finished && GetTickCount() < deadline) {
      result.finished = WaitForSingleObject(process.hProcess, 20) == WAIT_OBJECT_0;
      drain();
    }
    if (!result.finished) TerminateProcess(process.hProcess, 99);
    GetExitCodeProcess(process.hProcess, &result.exit);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
  CloseHandle(readEnd);
  return result;
}

fs::path program_path() {
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  return fs::path(self).parent_path() / L"kelvora.exe";
}

TEST(ProgramWithoutRuntime, SaysWhatIsMissingAndWhereToGetItAndTouchesNoData) {
  if (find_webview2_runtime()) GTEST_SKIP() << "this machine has the WebView2 runtime";
  const fs::path program = program_path();
  ASSERT_TRUE(fs::exists(program)) << program;
  const fs::path roaming = known_folder(FOLDERID_RoamingAppData) / L"com.kelvora.assistant";
  const fs::path local = known_folder(FOLDERID_LocalAppData) / L"com.kelvora.assistant";
  ASSERT_FALSE(roaming.parent_path().empty());
  const auto roamingBefore = listing(roaming);
  const auto localBefore = listing(local);

  const ProgramRun r = run(program, 60);
  ASSERT_TRUE(r.finished) << "the program did not end (a message box waiting?)";
  EXPECT_EQ(r.exit, 1u);
  // The error stream is in text mode: its line ends are CR LF.
  std::string said;
  for (char c : r.err) {
    if (c != '\r') said += c;
  }
  EXPECT_NE(said.find(kRuntimeMissingText), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("https://developer.microsoft.com/microsoft-edge/webview2/"),
            std::string::npos);

  EXPECT_EQ(listing(roaming), roamingBefore) << "the data directory was touched";
  EXPECT_EQ(listing(local), localBefore) << "the web view's folder was touched";
}

}  // namespace
}  // namespace kelvora::shell
