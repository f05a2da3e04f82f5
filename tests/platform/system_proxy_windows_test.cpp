// The desktop proxy from the registry of the test's own Wine prefix (or Windows user):
// the values are written where Windows keeps them and put back as they were afterwards.

#include "platform/system_proxy.hpp"

#include <gtest/gtest.h>
#include <windows.h>

#include <optional>
#include <string>

namespace kelvora::platform {
namespace {

constexpr const wchar_t* kKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";

// The type is kept with the raw bytes so that restore can write back the same kind of value.
struct Saved {
  DWORD type = 0;
  std::string data;
};

// Asks for the size with a null buffer first, then reads into a buffer of that size. nullopt
// stands for a value that wasn't there, and restore turns it into a removal.
std::optional<Saved> save(HKEY key, const wchar_t* name) {
  DWORD type = 0;
  DWORD size = 0;
  if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  Saved s{type, std::string(size, '\0')};
  if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(s.data.data()), &size) !=
      ERROR_SUCCESS) {
    return std::nullopt;
  }
  // The second query sets size to the bytes it actually wrote.
  s.data.resize(size);
  return s;
}

// Registry data is counted in bytes, and the two zero bytes are one UTF-16 terminator: L"1"
// becomes 2 + 2 = 4 bytes.
std::string utf16(std::wstring_view text) {
  std::string out(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(wchar_t));
  return out + std::string(2, '\0');
}

std::string dword(DWORD value) {
  return std::string(reinterpret_cast<const char*>(&value), sizeof value);
}

class InternetSettingsKey : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr,
                              &key_, nullptr),
              ERROR_SUCCESS);
    enable_ = save(key_, L"ProxyEnable");
    server_ = save(key_, L"ProxyServer");
  }
  // gtest also runs this when a test body stops at a failed assertion, so the user's own values
  // come back either way.
  void TearDown() override {
    restore(L"ProxyEnable", enable_);
    restore(L"ProxyServer", server_);
    RegCloseKey(key_);
  }

  void put(const wchar_t* name, DWORD type, const std::string& bytes) {
    ASSERT_EQ(RegSetValueExW(key_, name, 0, type, reinterpret_cast<const BYTE*>(bytes.data()),
                             static_cast<DWORD>(bytes.size())),
              ERROR_SUCCESS);
  }
  // The result is ignored because the value may already be absent, as when restore removes one
  // that a test has deleted.
  void remove(const wchar_t* name) { RegDeleteValueW(key_, name); }
  void restore(const wchar_t* name, const std::optional<Saved>& saved) {
    if (saved) {
      put(name, saved->type, saved->data);
    } else {
      remove(name);
    }
  }

  HKEY key_ = nullptr;
  std::optional<Saved> enable_;
  std::optional<Saved> server_;
};

TEST_F(InternetSettingsKey, ProxyOnlyWhileEnabled) {
  put(L"ProxyServer", REG_SZ, utf16(L"http=10.0.0.1:8080;https=10.0.0.2:8443"));
  put(L"ProxyEnable", REG_DWORD, dword(1));
  EXPECT_EQ(read_desktop_proxy(), "http://10.0.0.1:8080");
  put(L"ProxyEnable", REG_DWORD, dword(0));
  EXPECT_EQ(read_desktop_proxy(), std::nullopt);
  remove(L"ProxyEnable");
  EXPECT_EQ(read_desktop_proxy(), std::nullopt);
  // A "1" stored as text is not the DWORD Windows writes: the type is read too.
  put(L"ProxyEnable", REG_SZ, utf16(L"1"));
  // This text is 4 bytes long, the same as a DWORD, so its size can't give it away; only the type
  // can.
  EXPECT_EQ(read_desktop_proxy(), std::nullopt);
  // Enabled again first, so that the missing server alone explains the empty answer below.
  put(L"ProxyEnable", REG_DWORD, dword(1));
  remove(L"ProxyServer");
  EXPECT_EQ(read_desktop_proxy(), std::nullopt);
}

TEST_F(InternetSettingsKey, ServerValueIsReadRawNotExpanded) {
  put(L"ProxyEnable", REG_DWORD, dword(1));
  // REG_EXPAND_SZ is the type whose %NAME% parts Windows programs usually expand, so the literal
  // text in the result shows that no expansion took place.
  put(L"ProxyServer", REG_EXPAND_SZ, utf16(L"%USERNAME%:3128"));
  EXPECT_EQ(read_desktop_proxy(), "http://%USERNAME%:3128");
  // Covers the trimming of blanks at both ends and the conversion of non-ASCII UTF-16 to UTF-8.
  put(L"ProxyServer", REG_SZ, utf16(L"  代理.example:8080  "));
  EXPECT_EQ(read_desktop_proxy(), "http://代理.example:8080");
}

}  // namespace
}  // namespace kelvora::platform
