/*
 * Builds the system's save dialog, sets its texts and options, shows it and turns the picked item
 * into a UTF-8 path. The COM objects sit in ComRef holders, so every early return releases them. A
 * failure to create the dialog or to read its result looks the same to the caller as a cancel. COM
 * must already be initialised on the calling thread.
 */
#include "shell/win32/save_dialog.hpp"

// clang-format off
#include <shlobj.h>
#include <shobjidl.h>
#include <knownfolders.h>
// clang-format on

#include "shell/core/window_ops.hpp"
#include "shell/win32/wide_text.hpp"

namespace kelvora::shell {

namespace {

template <class T>
struct ComRef {
  T* p = nullptr;
  ~ComRef() {
    if (p) p->Release();
  }
  // Does not release what the holder already has, unlike Com::out(), so fill each ComRef only
  // once.
  T** out() { return &p; }
  T* operator->() const { return p; }
  explicit operator bool() const { return p != nullptr; }
};

// Downloads when the system has one that exists, else the home folder; never the folder
// the program happened to be started in.
void open_in_downloads(IFileSaveDialog* dialog) {
  for (const KNOWNFOLDERID* id : {&FOLDERID_Downloads, &FOLDERID_Profile}) {
    ComRef<IShellItem> folder;
    if (SUCCEEDED(SHGetKnownFolderItem(*id, KF_FLAG_DEFAULT, nullptr, IID_IShellItem,
                                       reinterpret_cast<void**>(folder.out())))) {
      SFGAOF attributes = 0;
      // GetAttributes also succeeds, with S_FALSE, when just some of the bits are set, hence the
      // comparison with both.
      if (SUCCEEDED(folder->GetAttributes(SFGAO_FOLDER | SFGAO_FILESYSTEM, &attributes)) &&
          attributes == (SFGAO_FOLDER | SFGAO_FILESYSTEM)) {
        dialog->SetFolder(folder.p);
        return;
      }
    }
  }
}

}  // namespace

std::optional<std::string> show_save_dialog(HWND owner, std::string_view fileName) {
  ComRef<IFileSaveDialog> dialog;
  if (FAILED(CoCreateInstance(CLSID_FileSaveDialog, nullptr, CLSCTX_INPROC_SERVER,
                              IID_IFileSaveDialog, reinterpret_cast<void**>(dialog.out())))) {
    return std::nullopt;
  }
  const std::wstring title = widen(kSaveDialogTitle);
  const std::wstring accept = widen(kSaveDialogAccept);
  const std::wstring filterName = widen(kCsvFilterName);
  const std::wstring pattern = widen(kCsvPattern);
  const std::wstring name = widen(fileName);
  // Holds pointers into filterName and pattern, so those strings must outlive it.
  const COMDLG_FILTERSPEC filter{filterName.c_str(), pattern.c_str()};
  dialog->SetFileTypes(1, &filter);
  dialog->SetFileTypeIndex(1);
  dialog->SetDefaultExtension(L"csv");
  dialog->SetTitle(title.c_str());
  dialog->SetOkButtonLabel(accept.c_str());
  dialog->SetFileName(name.c_str());
  FILEOPENDIALOGOPTIONS options = 0;
  dialog->GetOptions(&options);
  // Adding to the options read back keeps the dialog's defaults. FOS_FORCEFILESYSTEM limits the
  // choice to items that have the file system path asked for below.
  dialog->SetOptions(options | FOS_OVERWRITEPROMPT | FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST |
                     FOS_NOREADONLYRETURN);
  open_in_downloads(dialog.p);
  if (FAILED(dialog->Show(owner))) return std::nullopt;  // cancelled, too
  ComRef<IShellItem> chosen;
  if (FAILED(dialog->GetResult(chosen.out()))) return std::nullopt;
  PWSTR path = nullptr;
  if (FAILED(chosen->GetDisplayName(SIGDN_FILESYSPATH, &path)) || !path) return std::nullopt;
  // The shell allocated the path, so it is copied before it is freed.
  std::string utf8 = narrow(path);
  CoTaskMemFree(path);
  return utf8;
}

}  // namespace kelvora::shell
