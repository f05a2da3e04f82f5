/*
 * Looks up the WebView2 runtime in two stages. read_runtime_records collects what the registry
 * says, one record per place that names a version, and pick_runtime turns those records into
 * candidate folders and takes the first whose client DLL is present. find_webview2_runtime joins
 * the two with the real environment and file system. pick_runtime itself touches neither, since
 * the roots and the existence test are passed in. Failures along the way become empty strings,
 * which later steps skip, so a failed lookup ends as an empty result and not as an error.
 */
#include "shell/win32/webview2_runtime.hpp"

#include <windows.h>

namespace kelvora::shell {

namespace {

std::wstring join(std::wstring_view folder, std::wstring_view rest) {
  std::wstring out(folder);
  // A separator goes in only where it is missing: "C:\a" and "b" give "C:\a\b", and so do "C:\a\"
  // and "b". An empty folder returns rest unchanged.
  if (!out.empty() && out.back() != L'\\' && out.back() != L'/') out += L'\\';
  out += rest;
  return out;
}

bool removed(std::wstring_view version) {
  return version.empty() || version == L"0.0.0.0";
}

// A REG_SZ value, or empty when the key or value is missing or of another type.
std::wstring read_string(HKEY root, REGSAM view, const std::wstring& subKey, const wchar_t* value) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, subKey.c_str(), 0, KEY_QUERY_VALUE | view, &key) != ERROR_SUCCESS) {
    return {};
  }
  std::wstring text;
  DWORD bytes = 0;
  // The first call asks for the size alone, in bytes and with room for the terminator; the second
  // fills the buffer.
  if (RegGetValueW(key, nullptr, value, RRF_RT_REG_SZ, nullptr, nullptr, &bytes) == ERROR_SUCCESS &&
      bytes >= sizeof(wchar_t)) {
    text.resize(bytes / sizeof(wchar_t));
    if (RegGetValueW(key, nullptr, value, RRF_RT_REG_SZ, nullptr, text.data(), &bytes) ==
        ERROR_SUCCESS) {
      // The count includes the terminator, which must go or it would end up inside joined paths:
      // "1.2" arrives as 8 bytes, becomes 4 characters and is cut to 3.
      text.resize(bytes / sizeof(wchar_t));
      while (!text.empty() && text.back() == L'\0') text.pop_back();
    } else {
      text.clear();
    }
  }
  RegCloseKey(key);
  return text;
}

// The installer's folder under a known folder of the environment, or empty without it.
std::wstring default_root(const wchar_t* variable) {
  wchar_t buffer[MAX_PATH];
  const DWORD n = GetEnvironmentVariableW(variable, buffer, MAX_PATH);
  // Zero means unset or empty. A value too long for the buffer returns the size it needs, so n is
  // then at least MAX_PATH and the buffer must not be read.
  if (n == 0 || n >= MAX_PATH) return {};
  return join(std::wstring_view(buffer, n), L"Microsoft\\EdgeWebView\\Application");
}

}  // namespace

std::optional<RuntimeClient> pick_runtime(const std::vector<RuntimeRecord>& records,
                                          const std::vector<std::wstring>& defaultRoots,
                                          const std::function<bool(const std::wstring&)>& exists) {
  for (const RuntimeRecord& record : records) {
    if (removed(record.version)) continue;
    std::vector<std::wstring> folders;
    if (!record.versionFolder.empty()) folders.push_back(record.versionFolder);
    if (!record.location.empty()) folders.push_back(join(record.location, record.version));
    // An empty root stands for an unset variable; joining it would give a path relative to the
    // current directory.
    for (const std::wstring& root : defaultRoots) {
      if (!root.empty()) folders.push_back(join(root, record.version));
    }
    for (const std::wstring& folder : folders) {
      std::wstring dll = join(folder, kClientDllInVersion);
      if (exists(dll)) return RuntimeClient{std::move(dll), record.version};
    }
  }
  return std::nullopt;
}

std::vector<RuntimeRecord> read_runtime_records(std::wstring_view edgeUpdateKey) {
  const std::wstring clients = join(join(edgeUpdateKey, L"Clients"), kWebView2ClientId);
  const std::wstring clientState = join(join(edgeUpdateKey, L"ClientState"), kWebView2ClientId);
  struct Place {
    HKEY root;
    REGSAM view;
  };
  const Place places[] = {{HKEY_LOCAL_MACHINE, KEY_WOW64_32KEY},
                          {HKEY_LOCAL_MACHINE, KEY_WOW64_64KEY},
                          {HKEY_CURRENT_USER, 0}};
  std::vector<RuntimeRecord> records;
  for (const Place& place : places) {
    RuntimeRecord record;
    record.version = read_string(place.root, place.view, clients, L"pv");
    record.location = read_string(place.root, place.view, clients, L"location");
    record.versionFolder = read_string(place.root, place.view, clientState, L"EBWebView");
    if (record.version.empty()) continue;
    records.push_back(std::move(record));
  }
  return records;
}

std::optional<RuntimeClient> find_webview2_runtime() {
  const std::vector<std::wstring> roots = {default_root(L"ProgramFiles(x86)"),
                                           default_root(L"ProgramFiles"),
                                           default_root(L"LOCALAPPDATA")};
  return pick_runtime(read_runtime_records(), roots, [](const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    // A directory with the DLL's name does not count as the DLL.
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
  });
}

}  // namespace kelvora::shell
