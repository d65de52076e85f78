/*
 * Prepares the output folders and files so that nothing below the output folder is reached through
 * a link. makeOwnFolder creates a missing folder, and for the top folder its parents too, and
 * rejects links below the top and anything that is not a folder. checkOwnFile rejects a link or
 * folder where a file goes and tries to restrict an existing file to its owner. identifyFile gives
 * a "volume:index" key and whether the path is a file.
 */
#include "platform/OwnFolder.h"

#include <windows.h>

#include <stdexcept>
#include <system_error>

#include "platform/FileRights.h"

namespace platform {

namespace fs = std::filesystem;

namespace {

std::string errorText(DWORD error) { return std::system_category().message(static_cast<int>(error)); }

// Attributes of the path itself (a link is not followed); nothing when it is not there.
std::optional<DWORD> attributesOf(const fs::path& path, DWORD& error) {
  const DWORD attributes = ::GetFileAttributesW(path.wstring().c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    error = ::GetLastError();
    return std::nullopt;
  }
  return attributes;
}

// Only these two count as absent; any other error, such as access denied, throws.
bool missing(DWORD error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

}  // namespace

void makeOwnFolder(const fs::path& folder, bool top) {
  DWORD error = 0;
  auto attributes = attributesOf(folder, error);
  if (!attributes) {
    if (!missing(error)) throw std::runtime_error(folder.string() + ": " + errorText(error));
    std::error_code ec;
    // Only the top folder gets its parents created; their errors are ignored, since
    // CreateDirectoryW below then reports the failure.
    if (top && folder.has_parent_path() && !folder.parent_path().empty())
      fs::create_directories(folder.parent_path(), ec);
    // A folder made by someone else between the two checks is accepted; its attributes are read
    // again below.
    if (!::CreateDirectoryW(folder.wstring().c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS)
      throw std::runtime_error(folder.string() + ": cannot create the folder: " + errorText(::GetLastError()));
    attributes = attributesOf(folder, error);
    if (!attributes) throw std::runtime_error(folder.string() + ": " + errorText(error));
  }
  // The top folder itself may be a link.
  if (!top && (*attributes & FILE_ATTRIBUTE_REPARSE_POINT))
    throw std::runtime_error(folder.string() + ": a link; nothing below the output folder is followed: remove it");
  if (!(*attributes & FILE_ATTRIBUTE_DIRECTORY)) throw std::runtime_error(folder.string() + ": not a folder");
}

void checkOwnFile(const fs::path& file) {
  DWORD error = 0;
  const auto attributes = attributesOf(file, error);
  // A missing file is no concern: it will be created.
  if (!attributes) return;
  if (*attributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY))
    throw std::runtime_error(file.string() +
                             ": not a regular file (a link?); nothing below the output folder is followed: remove it");
  // A failure to restrict is not fatal.
  try {
    makeOwnerOnly(file);
  } catch (const std::exception&) {
    // Its folder's access list stands.
  }
}

std::optional<FileIdentity> identifyFile(const fs::path& file) {
  if (file.empty()) return std::nullopt;
  HANDLE handle = ::CreateFileW(file.wstring().c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION info{};
  const BOOL read = ::GetFileInformationByHandle(handle, &info);
  ::CloseHandle(handle);
  if (!read) return std::nullopt;
  const unsigned long long index = (static_cast<unsigned long long>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  // Volume serial 1234 and index 5 give "1234:5"; the second field is true for anything but a
  // folder.
  return FileIdentity{std::to_string(info.dwVolumeSerialNumber) + ":" + std::to_string(index),
                      !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)};
}

}  // namespace platform
