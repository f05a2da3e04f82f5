// The program itself, started the way a user starts it: no options, the environment
// decides the data directory (XDG base directories).
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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

// `sessionBus`: the D-Bus session the program registers in; by default none, so that a
// Kelvora already running on the desktop does not take over the test's launches.
Started start(const fs::path& dataHome, const std::string& sessionBus = "disabled:") {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string_view entry(*e);
    if (entry.starts_with("XDG_DATA_HOME=") || entry.starts_with("ASAN_OPTIONS=") ||
        entry.starts_with("DBUS_SESSION_BUS_ADDRESS=")) {
      continue;
    }
    env.emplace_back(*e);
  }
  env.push_back("XDG_DATA_HOME=" + dataHome.string());
  env.push_back("DBUS_SESSION_BUS_ADDRESS=" + sessionBus);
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
  // Nothing was moved aside or written (the lock file is all start-up adds).
  EXPECT_TRUE(fs::is_directory(dataDir / "kelvora-data.json"));
  std::vector<std::string> entries;
  for (const auto& e : fs::directory_iterator(dataDir)) entries.push_back(e.path().filename());
  std::sort(entries.begin(), entries.end());
  EXPECT_EQ(entries, (std::vector<std::string>{"kelvora-data.json", "kelvora.lock"}));
}

// Runs kelvora-cmd with the user's data under `dataHome`; its exit code, stdout in `out`.
std::optional<int> run_cmd(const fs::path& dataHome, std::vector<std::string> args,
                           std::string& out) {
  std::vector<std::string> env = {"XDG_DATA_HOME=" + dataHome.string(),
                                  "XDG_CONFIG_HOME=" + (dataHome / "config").string(),
                                  "PATH=/usr/bin:/bin", "LANG=C.UTF-8"};
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  args.insert(args.begin(), KELVORA_CMD_PATH);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int fds[2];
  if (pipe(fds) != 0) return std::nullopt;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    return std::nullopt;
  }
  out = read_all(fds[0]);
  return wait_exit(pid, 60.0);
}

// A private D-Bus session for the test's launches, gone with the object.
class SessionBus {
 public:
  SessionBus() {
    int fds[2];
    if (pipe(fds) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    char* argv[] = {const_cast<char*>("/usr/bin/dbus-daemon"), const_cast<char*>("--session"),
                    const_cast<char*>("--nofork"), const_cast<char*>("--print-address=1"), nullptr};
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv, environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    // The daemon prints its address once it listens.
    char c = 0;
    while (pid_ > 0 && read(fds[0], &c, 1) == 1 && c != '\n') address_ += c;
    close(fds[0]);
  }
  ~SessionBus() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  const std::string& address() const { return address_; }

 private:
  pid_t pid_ = -1;
  std::string address_;
};

TEST_F(Program, ASecondLaunchHandsOverToTheFirstAndEnds) {
  SessionBus bus;
  ASSERT_FALSE(bus.address().empty()) << "dbus-daemon gave no address";
  Started first = start(root_ / "share", bus.address());
  // The first one owns the application's name once its start-up made the data directory.
  const fs::path dataDir = root_ / "share" / "com.kelvora.assistant";
  std::optional<int> firstExit;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!firstExit && !fs::exists(dataDir / "kelvora.lock") &&
         std::chrono::steady_clock::now() < deadline) {
    firstExit = wait_exit(first.pid, 0.05);
  }
  ASSERT_EQ(firstExit, std::nullopt) << read_all(first.stderrFd);

  const auto t0 = std::chrono::steady_clock::now();
  Started second = start(root_ / "share", bus.address());
  std::optional<int> secondExit = wait_exit(second.pid, 60.0);
  const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const std::string secondErr = read_all(second.stderrFd);
  ASSERT_TRUE(secondExit.has_value()) << "the second launch is still running";
  EXPECT_EQ(*secondExit, 0) << secondErr;
  EXPECT_EQ(secondErr, "");  // no start-up, no failure text: it only asked the first one
  std::printf("second launch ended %.0f ms after it started\n", took * 1000);
  // Usually well under a second; the bound allows for a loaded machine.
  EXPECT_LT(took, 10.0);

  EXPECT_EQ(wait_exit(first.pid, 0.5), std::nullopt) << "the first window went away";

  // The command runner on the window's data directory changes nothing either: a fresh
  // window has written no data file, and clear_cache would save one.
  ASSERT_FALSE(fs::exists(dataDir / "kelvora-data.json"));
  std::string cmdOut;
  std::optional<int> cmdExit = run_cmd(root_ / "share", {"clear_cache"}, cmdOut);
  EXPECT_EQ(cmdExit, 1);
  EXPECT_EQ(cmdOut,
            "{\"code\":\"IO_ERROR\",\"message\":\"本地数据读写失败：数据目录正被另一个 Kelvora "
            "使用。\"}\n");
  EXPECT_FALSE(fs::exists(dataDir / "kelvora-data.json"));

  kill(first.pid, SIGTERM);
  if (!wait_exit(first.pid, 60.0)) {
    kill(first.pid, SIGKILL);
    waitpid(first.pid, nullptr, 0);
  }
  close(first.stderrFd);
}

}  // namespace
}  // namespace kelvora::shell
