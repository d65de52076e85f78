/*
 * Opens a path for reading as a C runtime descriptor over a Windows handle, and tells its kind,
 * size and identity, reading through the handle. FileId joins the volume serial with the 64-bit
 * file index, so fileIdOf and standardStreamFile give equal values for one file under different
 * names. Failures throw system_error with the failing call's name, except where an optional
 * reports that there is nothing.
 */
#include "platform/OpenedFile.h"

// clang-format off
#include <windows.h>
#include <fcntl.h>
#include <io.h>
// clang-format on

#include <system_error>

namespace platform {

namespace {

[[noreturn]] void fail(const char* what) {
  throw std::system_error(static_cast<int>(::GetLastError()), std::system_category(), what);
}

HANDLE handleOf(int descriptor) { return reinterpret_cast<HANDLE>(::_get_osfhandle(descriptor)); }

}  // namespace

OpenedFile::OpenedFile(const std::filesystem::path& path) {
  // READ_CONTROL: the owner and access list are read through this handle.
  // FILE_FLAG_BACKUP_SEMANTICS: a folder opens too, and is told as one.
  HANDLE file = ::CreateFileW(path.wstring().c_str(), GENERIC_READ | READ_CONTROL,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) fail("CreateFileW");
  // The descriptor now owns the handle: _close in the destructor closes both.
  descriptor_ = ::_open_osfhandle(reinterpret_cast<intptr_t>(file), _O_RDONLY | _O_BINARY);
  if (descriptor_ < 0) {
    ::CloseHandle(file);
    // No descriptor owns the handle, so it is closed here; the error is reported as too many open
    // files.
    throw std::system_error(ERROR_TOO_MANY_OPEN_FILES, std::system_category(), "_open_osfhandle");
  }
}

OpenedFile::~OpenedFile() { ::_close(descriptor_); }

OpenedFile::Kind OpenedFile::kind() const {
  // A console, pipe or device is Other without any further call.
  if (::GetFileType(handleOf(descriptor_)) != FILE_TYPE_DISK) return Kind::Other;
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(handleOf(descriptor_), &info)) fail("GetFileInformationByHandle");
  return (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? Kind::Folder : Kind::Regular;
}

// Reads of a file or pipe handle wait already.
void OpenedFile::waitOnReads() {}

namespace {

std::optional<FileId> idOf(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (::GetFileType(handle) != FILE_TYPE_DISK || !::GetFileInformationByHandle(handle, &info)) return std::nullopt;
  // The first field is true for anything but a folder; index high 1 and low 2 give 0x100000002.
  return FileId{(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0, info.dwVolumeSerialNumber,
                (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
}

}  // namespace

std::optional<FileId> fileIdOf(const std::filesystem::path& path) {
  // No access asked: the identity of a file that is open elsewhere or locked.
  // FILE_FLAG_BACKUP_SEMANTICS opens folders too; links are followed.
  HANDLE handle = ::CreateFileW(path.wstring().c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
  const auto id = idOf(handle);
  ::CloseHandle(handle);
  return id;
}

std::optional<FileId> standardStreamFile(int stream) {
  // 2 means standard error; any other value means standard output.
  const auto id = idOf(::GetStdHandle(stream == 2 ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE));
  // Only a regular disk file has an identity here: a folder, console or pipe gives none.
  if (id && !id->regular) return std::nullopt;
  return id;
}

std::uint64_t OpenedFile::size() const {
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(handleOf(descriptor_), &size)) fail("GetFileSizeEx");
  return static_cast<std::uint64_t>(size.QuadPart);
}

std::size_t OpenedFile::read(char* into, std::size_t capacity) {
  DWORD got = 0;
  // At most 0x40000000 bytes (1 GiB) per call, so the count fits a DWORD; a larger capacity gets
  // fewer bytes.
  const DWORD want = capacity > 0x40000000u ? 0x40000000u : static_cast<DWORD>(capacity);
  if (!::ReadFile(handleOf(descriptor_), into, want, &got, nullptr)) {
    // A closed writing end of a pipe reads as end of input, 0.
    if (::GetLastError() == ERROR_BROKEN_PIPE) return 0;
    fail("ReadFile");
  }
  return got;
}

}  // namespace platform
