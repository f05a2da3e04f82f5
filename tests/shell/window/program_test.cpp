// The program itself, started the way a user starts it: no options, the environment
// decides the data directory (XDG base directories).
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace kelvora::shell {
namespace {

namespace fs = std::filesystem;

struct Started {
  pid_t pid = -1;
  int stderrFd = -1;
};

Started start(const fs::path& dataHome) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string_view entry(*e);
    if (entry.starts_with("XDG_DATA_HOME=") || entry.starts_with("ASAN_OPTIONS=")) continue;
    env.emplace_back(*e);
  }
  env.push_back("XDG_DATA_HOME=" + dataHome.string());
  // In sanitizer builds the program ends through exit() with GTK's caches alive; these
  // tests are about its messages, the leak checks run in-process elsewhere.
  env.push_back("ASAN_OPTIONS=detect_leaks=0");
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  int fds[2];
  EXPECT_EQ(pipe(fds), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  char* argv[] = {const_cast<char*>(KELVORA_PROGRAM), nullptr};
  Started run;
  EXPECT_EQ(posix_spawn(&run.pid, KELVORA_PROGRAM, &actions, nullptr, argv, envp.data()), 0);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  run.stderrFd = fds[0];
  return run;
}

std::string read_all(int fd) {
  std::string out;
  char buf[512];
  for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;)
    out.append(buf, static_cast<std::size_t>(n));
  close(fd);
  return out;
}

// Waits up to `seconds` for the process; its exit status, or nothing while it runs.
std::optional<int> wait_exit(pid_t pid, double seconds) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid)
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return std::nullopt;
}

class Program : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("kelvora-program-" + std::to_string(getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  void TearDown() override { fs::remove_all(root_); }
  fs::path root_;
};

TEST_F(Program, StartsOnAFreshMachineWithoutWritingTheDataFile) {
  Started run = start(root_ / "share");
  // Start-up makes the data directory; on a loaded machine, in a sanitizer build, that
  // can take a while, so wait for it rather than for a fixed time.
  fs::path dataDir = root_ / "share" / "com.kelvora.assistant";
  std::optional<int> exited;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!exited && !fs::is_directory(dataDir) && std::chrono::steady_clock::now() < deadline) {
    exited = wait_exit(run.pid, 0.05);
  }
  EXPECT_TRUE(fs::is_directory(dataDir));
  // Still running after start-up: the window is up and waiting for the user.
  if (!exited) exited = wait_exit(run.pid, 3.0);
  EXPECT_EQ(exited, std::nullopt) << read_all(run.stderrFd);
  EXPECT_FALSE(fs::exists(dataDir / "kelvora-data.json"));
  if (!exited) {
    kill(run.pid, SIGTERM);
    if (!wait_exit(run.pid, 60.0)) {
      kill(run.pid, SIGKILL);
      waitpid(run.pid, nullptr, 0);
    }
    close(run.stderrFd);
  }
}

TEST_F(Program, StartUpFailureEndsWithTheFixedMessage) {
  // The data directory cannot be created under a regular file.
  std::ofstream(root_ / "not-a-folder") << "x";
  Started run = start(root_ / "not-a-folder");
  // It ends within a second; the bound is for a loaded machine.
  std::optional<int> code = wait_exit(run.pid, 60.0);
  std::string err = read_all(run.stderrFd);
  ASSERT_TRUE(code.has_value());
  EXPECT_NE(*code, 0);
  EXPECT_EQ(err.rfind("运行 Kelvora失败", 0), 0u) << err;
  EXPECT_NE(err.find("Not a directory"), std::string::npos) << err;
}

TEST_F(Program, UnreadableDataFileEndsWithTheLoadingStepsTexts) {
  // A folder where the data file should be cannot be read (as any user, root included).
  fs::path dataDir = root_ / "share" / "com.kelvora.assistant";
  fs::create_directories(dataDir / "kelvora-data.json");
  Started run = start(root_ / "share");
  std::optional<int> code = wait_exit(run.pid, 60.0);
  std::string err = read_all(run.stderrFd);
  ASSERT_TRUE(code.has_value());
  EXPECT_NE(*code, 0);
  EXPECT_EQ(
      err.rfind("运行 Kelvora失败: 加载本地数据失败: 本地数据读写失败：读取本地数据失败: ", 0), 0u)
      << err;
  // Nothing was moved aside or written.
  EXPECT_TRUE(fs::is_directory(dataDir / "kelvora-data.json"));
  EXPECT_EQ(std::distance(fs::directory_iterator(dataDir), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace kelvora::shell
