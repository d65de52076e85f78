/*
 * Maps the first size bytes of an open file read-only into MappedBytes and unmaps them on
 * destruction; a failed mapping leaves data_ unset. endWhenMappedFileIsCutShort does nothing here.
 */
#include "platform/MappedFile.h"

// clang-format off
#include <windows.h>
#include <io.h>
// clang-format on

namespace platform {

void endWhenMappedFileIsCutShort(const char*, int) {}

MappedBytes::MappedBytes(int descriptor, std::size_t size) {
  HANDLE file = reinterpret_cast<HANDLE>(::_get_osfhandle(descriptor));
  // The zero sizes make the mapping cover the whole file as it is now.
  HANDLE mapping = ::CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
  if (!mapping) return;
  // The view keeps the mapping alive.
  const void* view = ::MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, size);
  ::CloseHandle(mapping);
  if (!view) return;
  data_ = static_cast<const char*>(view);
  size_ = size;
}

MappedBytes::~MappedBytes() {
  if (data_) ::UnmapViewOfFile(data_);
}

}  // namespace platform
