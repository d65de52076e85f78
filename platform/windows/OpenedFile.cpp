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
  HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ | READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) fail("CreateFileW");
  descriptor_ = ::_open_osfhandle(reinterpret_cast<intptr_t>(file), _O_RDONLY | _O_BINARY);
  if (descriptor_ < 0) {
    ::CloseHandle(file);
    throw std::system_error(ERROR_TOO_MANY_OPEN_FILES, std::system_category(), "_open_osfhandle");
  }
}

OpenedFile::~OpenedFile() { ::_close(descriptor_); }

bool OpenedFile::regular() const {
  const DWORD type = ::GetFileType(handleOf(descriptor_));
  if (type != FILE_TYPE_DISK) return false;
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(handleOf(descriptor_), &info)) fail("GetFileInformationByHandle");
  return (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

std::uint64_t OpenedFile::size() const {
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(handleOf(descriptor_), &size)) fail("GetFileSizeEx");
  return static_cast<std::uint64_t>(size.QuadPart);
}

std::size_t OpenedFile::read(char* into, std::size_t capacity) {
  DWORD got = 0;
  const DWORD want = capacity > 0x40000000u ? 0x40000000u : static_cast<DWORD>(capacity);
  if (!::ReadFile(handleOf(descriptor_), into, want, &got, nullptr)) {
    if (::GetLastError() == ERROR_BROKEN_PIPE) return 0;
    fail("ReadFile");
  }
  return got;
}

}  // namespace platform
