// The data-file loader: any bytes in "kelvora-data.json" either stop loading with a read
// error (not UTF-8), give a fresh store (not a store document, file moved aside), or give
// a store that survives save -> load unchanged, byte for byte on the second save.

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "fuzz_support.hpp"
#include "lib/clock.hpp"
#include "store/codec.hpp"
#include "store/normalize.hpp"
#include "store/persistence.hpp"

namespace fs = std::filesystem;
using namespace kelvora;

namespace {

constexpr std::int64_t kNow = 1'793'704'031;

struct Env {
  fs::path dir;
  fs::path dataPath;
  FixedClock clock{kNow};
  fuzz::PlainProtector secrets;

  Env() {
    const char* base = std::getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/kelvora-fuzz-XXXXXX";
    if (!::mkdtemp(tmpl.data())) std::abort();
    dir = tmpl;
    dataPath = dir / "kelvora-data.json";
  }
  ~Env() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Env env;
  const std::string text(reinterpret_cast<const char*>(data), size);

  // The pure reader on the same bytes decides what loading must give.
  auto decoded = decode_store(text);

  {
    std::ofstream out(env.dataPath, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
  }
  auto loaded = load_store(env.dataPath, env.clock, env.secrets);
  if (!loaded) {
    FUZZ_CHECK(!fuzz::is_utf8(text), "a UTF-8 file failed to load: %s",
               loaded.error().message().c_str());
    FUZZ_CHECK(loaded.error().code == ErrorCode::IoError, "wrong code");
    FUZZ_CHECK(loaded.error().text.starts_with("读取本地数据失败: "), "%s",
               loaded.error().text.c_str());
    FUZZ_CHECK(fs::exists(env.dataPath), "an unreadable file was moved");
    return 0;
  }
  if (!decoded) {
    FUZZ_CHECK(*loaded == fresh_store(kNow), "an invalid document did not give a fresh store");
    FUZZ_CHECK(!fs::exists(env.dataPath), "an invalid document was not moved aside");
    FUZZ_CHECK(fs::exists(env.dir / corrupt_file_name(kNow)), "moved-aside copy missing");
    fs::remove(env.dir / corrupt_file_name(kNow));
    return 0;
  }

  // Save what was loaded, load it again: the same store; a second save writes the same bytes.
  PersistedStore first = *loaded;
  auto saved = save_store(env.dataPath, first, env.clock, env.secrets);
  FUZZ_CHECK(saved.has_value(), "save failed: %s", saved ? "" : saved.error().message().c_str());
  FUZZ_CHECK(first == *loaded, "saving a loaded store changed it (normalisation not idempotent)");
  const std::string firstText = read_file(env.dataPath);
  FUZZ_CHECK(fuzz::is_json(firstText), "the saved file is not JSON");

  auto again = load_store(env.dataPath, env.clock, env.secrets);
  FUZZ_CHECK(again.has_value(), "the saved file does not load");
  FUZZ_CHECK(fs::exists(env.dataPath), "the saved file was rejected as invalid:\n%s",
             firstText.c_str());
  FUZZ_CHECK(*again == first, "load(save(store)) differs from store:\n%s", firstText.c_str());
  PersistedStore second = *again;
  FUZZ_CHECK(save_store(env.dataPath, second, env.clock, env.secrets).has_value(), "second save");
  const std::string secondText = read_file(env.dataPath);
  FUZZ_CHECK(secondText == firstText, "second save wrote other bytes:\n%s\n----\n%s",
             firstText.c_str(), secondText.c_str());
  return 0;
}
