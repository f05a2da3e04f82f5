#pragma once

// A data folder in a temporary directory with a fixed clock and a protector of its own,
// for the tests of loading and saving the data file.

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/secret.hpp"
#include "store/persistence.hpp"
#include "support/temp_dir.hpp"

namespace kelvora::testing {

inline constexpr std::int64_t kNow = 1'765'432'100;  // 2025-12-11 05:48:20 UTC

struct Env {
  TempDir tmp;
  FixedClock clock{kNow};
  std::shared_ptr<SecretProtector> protector = platform::protector_in(tmp / "config");
  const SecretProtector& secrets = *protector;
  std::filesystem::path dir = tmp / "data";
  std::filesystem::path data = dir / "kelvora-data.json";

  Env() { std::filesystem::create_directories(dir); }
  Result<PersistedStore> load() { return load_store(data, clock, secrets); }
  Result<void> save(PersistedStore& s) { return save_store(data, s, clock, secrets); }
  std::vector<std::string> files() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
      names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
};

}  // namespace kelvora::testing
