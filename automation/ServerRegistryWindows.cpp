// The Windows side of ServerRegistryFile.h: the registry file under
// %APPDATA%, locked with LockFileEx on "<file>.lock", replaced whole by
// MoveFileExW; servers loaded with LoadLibraryW. Paths are UTF-16 throughout.
#include <windows.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <system_error>
#include <utility>

#include "automation/ComError.h"
#include "automation/Dispatch.h"
#include "automation/ServerExports.h"
#include "automation/ServerRegistry.h"
#include "automation/ServerRegistryFile.h"
#include "automation/Text.h"

namespace automation {

namespace fs = std::filesystem;

namespace {

// wchar_t is 16 bits of UTF-16 on Windows, so the wide text can be read as char16_t directly.
std::string utf8(const std::wstring& text) {
  return fromUtf16(std::u16string_view(reinterpret_cast<const char16_t*>(text.data()), text.size()));
}

std::string utf8(const fs::path& path) { return utf8(path.native()); }

std::wstring wide(std::string_view text) {
  const std::u16string u16 = toUtf16(text);
  return std::wstring(u16.begin(), u16.end());
}

// FormatMessageW allocates the buffer itself, and LocalFree releases it; a code with no system
// message becomes "error N".
std::string lastErrorText(DWORD error) {
  wchar_t* buffer = nullptr;
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
      0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring text = n && buffer ? std::wstring(buffer, n) : L"error " + std::to_wstring(error);
  if (buffer) LocalFree(buffer);
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L'.')) text.pop_back();
  return utf8(text);
}


[[noreturn]] void accessError(const fs::path& file, const std::string& why) {
  throw ComError(errnum::kPathFileAccess, {},
                 std::string(basicErrorText(errnum::kPathFileAccess)) + " (" + utf8(file) + ": " + why + ")");
}

[[noreturn]] void systemError(const fs::path& file) { accessError(file, lastErrorText(GetLastError())); }

// A move-only owner that closes its handle when destroyed; INVALID_HANDLE_VALUE, which CreateFileW
// returns on failure, means it holds none.
class Handle {
 public:
  explicit Handle(HANDLE h = INVALID_HANDLE_VALUE) : h_(h) {}
  ~Handle() {
    if (valid()) CloseHandle(h_);
  }
  Handle(Handle&& other) noexcept : h_(std::exchange(other.h_, INVALID_HANDLE_VALUE)) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  Handle& operator=(Handle&&) = delete;
  bool valid() const { return h_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return h_; }

 private:
  HANDLE h_;
};

// Lets other readers, writers and the replacing move open or rename the file while this handle is
// open.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// "<registry>.lock": writers hold it exclusively for one read-modify-write,
// readers shared, so that nobody reads a registry written half-way. Closing
// the handle releases the lock.
class RegistryLock {
 public:
  static RegistryLock exclusive(const fs::path& registry) {
    const fs::path lock = lockFile(registry);
    // OPEN_ALWAYS makes the lock file on the first write; until then shared finds none and readers
    // go on unlocked.
    RegistryLock held(Handle(CreateFileW(lock.c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr,
                                         OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr)));
    if (!held.file_.valid()) systemError(lock);
    held.take(LOCKFILE_EXCLUSIVE_LOCK, lock);
    return held;
  }

  // A reader's lock, where the lock file exists: before the first writer made
  // it nobody has written the registry.
  static RegistryLock shared(const fs::path& registry) {
    const fs::path lock = lockFile(registry);
    RegistryLock held(Handle(
        CreateFileW(lock.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)));
    // Flags 0 ask for a shared lock that waits while a writer holds the exclusive one.
    if (held.file_.valid()) held.take(0, lock);
    return held;
  }

 private:
  explicit RegistryLock(Handle file) : file_(std::move(file)) {}
  static fs::path lockFile(const fs::path& registry) { return fs::path(registry) += L".lock"; }
  void take(DWORD flags, const fs::path& lock) {
    // A zeroed OVERLAPPED starts the range at offset 0, and MAXDWORD twice covers every offset, so
    // readers and writers always lock the same range.
    OVERLAPPED at{};
    if (!LockFileEx(file_.get(), flags, 0, MAXDWORD, MAXDWORD, &at)) systemError(lock);
  }

  Handle file_;
};

// The registry's text: only a regular file of at most kMaxRegistryBytes.
std::string registryText(const fs::path& file) {
  Handle in(CreateFileW(file.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                        nullptr));
  if (!in.valid()) systemError(file);
  BY_HANDLE_FILE_INFORMATION info{};
  // FILE_TYPE_DISK refuses pipes and devices, and the attribute check refuses a folder.
  if (GetFileType(in.get()) != FILE_TYPE_DISK || !GetFileInformationByHandle(in.get(), &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
    accessError(file, "not a regular file");
  const std::string tooLarge = "larger than " + std::to_string(kMaxRegistryBytes >> 10) + " KiB, the most it may hold";
  // A non-zero high size word means 4 GiB or more.
  if (info.nFileSizeHigh != 0 || info.nFileSizeLow > kMaxRegistryBytes) accessError(file, tooLarge);
  // One byte more than the limit: a file that grew past it after the size check fills the buffer
  // and is refused below.
  std::string text(kMaxRegistryBytes + 1, '\0');
  std::size_t used = 0;
  while (used < text.size()) {
    DWORD n = 0;
    if (!ReadFile(in.get(), text.data() + used, static_cast<DWORD>(text.size() - used), &n, nullptr))
      systemError(file);
    if (n == 0) break;
    used += n;
  }
  if (used > kMaxRegistryBytes) accessError(file, tooLarge);
  text.resize(used);
  return text;
}

// Also true for a folder, which registryText then refuses.
bool fileExists(const fs::path& file) { return GetFileAttributesW(file.c_str()) != INVALID_FILE_ATTRIBUTES; }

void writeAll(HANDLE out, const fs::path& file, std::string_view text) {
  std::size_t done = 0;
  while (done < text.size()) {
    DWORD n = 0;
    // WriteFile may write less than asked, so the loop continues from where it stopped.
    if (!WriteFile(out, text.data() + done, static_cast<DWORD>(text.size() - done), &n, nullptr)) systemError(file);
    done += n;
  }
}

// The new text in a file of its own beside the registry, flushed, then moved
// over it: a reader or a crash sees the old text or the new. False, with
// nothing changed, where the folder does not let us make a file.
bool replaceWhole(const fs::path& target, std::string_view text) {
  // The temporary file sits beside the registry, so the move stays on one volume; e.g. servers.reg
  // in process 1234 gives ".servers.reg.1234.tmp", and CREATE_ALWAYS overwrites a leftover one.
  const fs::path temp = target.parent_path() / (L"." + target.filename().native() + L"." +
                                                std::to_wstring(GetCurrentProcessId()) + L".tmp");
  {
    // Opened without sharing, and closed at the end of this block before MoveFileExW moves the
    // file.
    Handle out(CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!out.valid()) {
      // A folder that refuses new files makes update fall back to writing in place.
      if (GetLastError() == ERROR_ACCESS_DENIED) return false;
      systemError(target);
    }
    try {
      writeAll(out.get(), temp, text);
      if (!FlushFileBuffers(out.get())) systemError(temp);
    } catch (...) {
      DeleteFileW(temp.c_str());
      throw;
    }
  }
  // MOVEFILE_WRITE_THROUGH returns only once the move has reached the disk.
  if (!MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    // Saved first, since DeleteFileW may change the last error.
    const DWORD error = GetLastError();
    DeleteFileW(temp.c_str());
    accessError(target, lastErrorText(error));
  }
  return true;
}

void writeInPlace(const fs::path& target, std::string_view text) {
  Handle out(CreateFileW(target.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!out.valid()) systemError(target);
  writeAll(out.get(), target, text);
  // SetEndOfFile cuts off the old tail when the new text is shorter.
  if (!SetEndOfFile(out.get()) || !FlushFileBuffers(out.get())) systemError(target);
}

}  // namespace

fs::path ServerRegistry::defaultPath() {
  if (const wchar_t* file = _wgetenv(L"QEV_SERVER_REGISTRY"); file && *file) return file;
  const wchar_t* appData = _wgetenv(L"APPDATA");
  // Without APPDATA the path is relative to the current folder.
  return fs::path(appData && *appData ? appData : L".") / L"qev" / L"servers.reg";
}

std::optional<std::string> readRegistryFile(const fs::path& file) {
  if (!fileExists(file)) return std::nullopt;
  const RegistryLock lock = RegistryLock::shared(file);
  return registryText(file);
}

void ServerRegistry::update(const std::function<bool(std::vector<std::string>&)>& change) const {
  std::error_code ec;
  // Errors are ignored here: a missing folder shows up when the lock file cannot be made.
  if (file_.has_parent_path()) fs::create_directories(file_.parent_path(), ec);
  // Taken before the read, so no other writer using the lock can change the file between this read
  // and the write.
  const RegistryLock lock = RegistryLock::exclusive(file_);

  // Under the lock: the registry as the last writer left it.
  const DWORD attributes = GetFileAttributesW(file_.c_str());
  const bool present = attributes != INVALID_FILE_ATTRIBUTES;
  // A read-only registry is refused before any change is made.
  if (present && (attributes & FILE_ATTRIBUTE_READONLY)) accessError(file_, "the registry is read-only");

  std::vector<std::string> lines;
  if (present) {
    std::istringstream in(registryText(file_));
    for (std::string line; std::getline(in, line);) lines.push_back(std::move(line));
  }
  // No change, e.g. removing an absent program id, leaves the file untouched.
  if (!change(lines)) return;
  std::string text;
  // Lines read from a CRLF file keep their '\r', so untouched lines stay CRLF while rewritten and
  // added lines end in LF alone.
  for (const auto& line : lines) text.append(line) += '\n';
  if (!replaceWhole(file_, text)) {
    // With no registry yet there is nothing to write in place, so the refused folder is reported
    // as access denied.
    if (!present) accessError(file_, lastErrorText(ERROR_ACCESS_DENIED));
    writeInPlace(file_, text);
  }
}

std::shared_ptr<Dispatch> createFromServer(const ServerEntry& entry) {
  static std::mutex mutex;
  static std::map<std::string, HMODULE> loaded;  // never unloaded: objects may outlive callers
  std::lock_guard lock(mutex);
  // operator[] first inserts an empty slot, which is filled by the load below.
  HMODULE& module = loaded[entry.library];
  if (!module) {
    module = LoadLibraryW(wide(entry.library).c_str());
    if (!module) {
      const DWORD error = GetLastError();
      // The failed slot is dropped so a later call tries to load the library again.
      loaded.erase(entry.library);
      cannotCreate(entry.library + ": " + lastErrorText(error));
    }
  }
  auto getClassObject =
      reinterpret_cast<DbuGetClassObjectFn>(reinterpret_cast<void*>(GetProcAddress(module, "DbuGetClassObject")));
  return createThrough(getClassObject, entry);
}

}  // namespace automation
