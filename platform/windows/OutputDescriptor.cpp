#include "platform/OutputDescriptor.h"

// clang-format off
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
// clang-format on

#include <cerrno>

namespace platform {

int openOutput(const std::filesystem::path& file, bool append) {
  // Binary: the program writes its own line ends. Not inherited by children.
  // The rights come with the folder's access list; owner-only is set by
  // makeOwnerOnly where it matters.
  const int flags = _O_WRONLY | _O_CREAT | _O_BINARY | _O_NOINHERIT | (append ? _O_APPEND : _O_TRUNC);
  return ::_wopen(file.wstring().c_str(), flags, _S_IREAD | _S_IWRITE);
}

// Windows has no block devices to open by a file's name.
int isBlockDevice(int) { return 0; }

void writesWait(int) {}

int writeAllOf(int descriptor, const char* data, std::size_t size) {
  while (size > 0) {
    const unsigned chunk = size > 0x40000000u ? 0x40000000u : static_cast<unsigned>(size);
    const int n = ::_write(descriptor, data, chunk);
    if (n < 0) return errno;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return 0;
}

int syncOutput(int descriptor) {
  // A console or a pipe cannot be flushed to a disk: nothing to do.
  if (::GetFileType(reinterpret_cast<HANDLE>(::_get_osfhandle(descriptor))) != FILE_TYPE_DISK) return 0;
  return ::_commit(descriptor) != 0 ? errno : 0;
}

int closeOutput(int descriptor) { return ::_close(descriptor) != 0 ? errno : 0; }

}  // namespace platform
