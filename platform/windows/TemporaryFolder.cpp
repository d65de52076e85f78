#include "platform/TemporaryFolder.h"

// clang-format off
#include <windows.h>
#include <fcntl.h>
#include <io.h>
// clang-format on

#include <array>
#include <atomic>
#include <cwchar>
#include <mutex>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>

#include "platform/windows/WideText.h"

namespace platform {

namespace {

using windows::errorText;
using windows::narrow;
using windows::wide;

// The folders held, for the console control handler.
struct Slot {
  std::atomic<bool> used{false};
  wchar_t path[1024]{};
};
std::array<Slot, 8> gSlots;

// The files of `folder` (not its subfolders), then the folder itself.
void removeFolderNow(const std::wstring& folder) {
  WIN32_FIND_DATAW found{};
  HANDLE listing = ::FindFirstFileW((folder + L"\\*").c_str(), &found);
  if (listing != INVALID_HANDLE_VALUE) {
    do {
      if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) ::DeleteFileW((folder + L"\\" + found.cFileName).c_str());
    } while (::FindNextFileW(listing, &found));
    ::FindClose(listing);
  }
  ::RemoveDirectoryW(folder.c_str());
}

// Removes the folders, then lets the event take its course (the next handler,
// or the default one that ends the program).
BOOL WINAPI onConsoleEvent(DWORD) {
  for (auto& slot : gSlots)
    if (slot.used.load()) removeFolderNow(slot.path);
  return FALSE;
}

void installHandlers() {
  static std::once_flag once;
  std::call_once(once, [] { ::SetConsoleCtrlHandler(onConsoleEvent, TRUE); });
}

// "<prefix>-" and six characters.
bool leftoverName(const std::wstring& name, const std::wstring& prefix) {
  return name.size() == prefix.size() + 7 && name.compare(0, prefix.size(), prefix) == 0 && name[prefix.size()] == L'-';
}

// Folders of `prefix` in `base` that carry the mark and whose mark nobody
// holds locked: their creators are gone without removing them. The base is
// the user's own temporary folder; links (reparse points) are left alone.
void removeLeftovers(const std::wstring& base, const std::wstring& prefix) {
  WIN32_FIND_DATAW found{};
  HANDLE listing = ::FindFirstFileW((base + L"\\" + prefix + L"-*").c_str(), &found);
  if (listing == INVALID_HANDLE_VALUE) return;
  do {
    if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ||
        !leftoverName(found.cFileName, prefix))
      continue;
    const std::wstring folder = base + L"\\" + found.cFileName;
    const std::wstring mark = folder + L"\\" + wide(TemporaryFolder::kOwnerMark);
    HANDLE held = ::CreateFileW(mark.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (held == INVALID_HANDLE_VALUE) continue;
    OVERLAPPED whole{};
    const bool free = ::LockFileEx(held, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD,
                                   &whole) != FALSE;
    ::CloseHandle(held);
    if (free) removeFolderNow(folder);
  } while (::FindNextFileW(listing, &found));
  ::FindClose(listing);
}

std::wstring randomSuffix() {
  static constexpr wchar_t kLetters[] = L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device random;
  std::wstring suffix;
  for (int i = 0; i < 6; ++i) suffix += kLetters[random() % 62];
  return suffix;
}

}  // namespace

void TemporaryFolder::removeOnSignals() { installHandlers(); }

TemporaryFolder::TemporaryFolder(const std::string& prefix) {
  std::error_code ec;
  std::filesystem::path base = std::filesystem::temp_directory_path(ec);
  if (ec) throw std::runtime_error("no temporary folder: " + ec.message());
  const std::wstring baseText = base.wstring();
  const std::wstring widePrefix = wide(prefix);
  installHandlers();
  for (std::size_t i = 0; i < gSlots.size() && slot_ < 0; ++i) {
    bool expected = false;
    if (gSlots[i].used.compare_exchange_strong(expected, true)) slot_ = static_cast<int>(i);
  }
  if (slot_ < 0) throw std::runtime_error("too many temporary folders at once");
  Slot& slot = gSlots[static_cast<std::size_t>(slot_)];
  std::wstring folder;
  DWORD error = ERROR_ALREADY_EXISTS;
  for (int attempt = 0; attempt < 100 && error == ERROR_ALREADY_EXISTS; ++attempt) {
    folder = baseText + L"\\" + widePrefix + L"-" + randomSuffix();
    if (folder.size() >= std::size(slot.path)) {
      slot.used.store(false);
      throw std::runtime_error("the temporary folder's name is too long: " + narrow(folder));
    }
    // Named in the slot before it exists, as on POSIX.
    std::wmemcpy(slot.path, folder.c_str(), folder.size() + 1);
    error = ::CreateDirectoryW(folder.c_str(), nullptr) ? ERROR_SUCCESS : ::GetLastError();
  }
  if (error != ERROR_SUCCESS) {
    slot.used.store(false);
    throw std::runtime_error("cannot create a temporary folder in " + narrow(baseText) + ": " + errorText(error));
  }
  path_ = std::filesystem::path(folder);
  // The mark, locked while this process lives: Windows drops the lock with the process.
  const std::wstring mark = folder + L"\\" + wide(kOwnerMark);
  HANDLE held = ::CreateFileW(mark.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                              CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (held != INVALID_HANDLE_VALUE) {
    OVERLAPPED whole{};
    const std::string pid = std::to_string(::GetCurrentProcessId()) + "\r\n";
    DWORD written = 0;
    ::WriteFile(held, pid.data(), static_cast<DWORD>(pid.size()), &written, nullptr);
    ::LockFileEx(held, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole);
    lock_ = ::_open_osfhandle(reinterpret_cast<intptr_t>(held), _O_RDWR);
    if (lock_ < 0) ::CloseHandle(held);
  }
  removeLeftovers(baseText, widePrefix);
}

TemporaryFolder::~TemporaryFolder() {
  // A file open here cannot be removed with its folder: unlock first. A
  // process that removes the folder meanwhile does what this one would.
  if (lock_ >= 0) ::_close(lock_);
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
  gSlots[static_cast<std::size_t>(slot_)].used.store(false);
}

}  // namespace platform
