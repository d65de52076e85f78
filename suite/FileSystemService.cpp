#include "suite/FileSystemService.h"

#include <algorithm>
#include <system_error>

#include "automation/ComError.h"

namespace suite {

namespace fs = std::filesystem;
using automation::ComError;
using automation::Variant;

namespace {

// The path in normal form without a final separator ("/" stays "/").
fs::path normalised(const fs::path& path) {
  fs::path p = path.lexically_normal();
  if (!p.has_filename() && p.has_relative_path()) p = p.parent_path();
  return p;
}

// Whether `path` is `ancestor` or lies below it, component by component.
bool startsWith(const fs::path& path, const fs::path& ancestor) {
  auto p = path.begin();
  for (auto a = ancestor.begin(); a != ancestor.end(); ++a, ++p)
    if (p == path.end() || *p != *a) return false;
  return true;
}

bool endsWithSeparator(const std::string& path) {
  return !path.empty() && path.back() == fs::path::preferred_separator;
}

}  // namespace

FileSystemService::FileSystemService(std::shared_ptr<const SuiteConfig> config,
                                     std::shared_ptr<CallLog> log)
    : recorder_("FileSystem", std::move(log)) {
  if (!config || config->documentsRoot.empty()) return;
  root_ = normalised(config->documentsRoot);
  std::error_code ec;
  rootOnDisk_ = fs::is_directory(root_, ec);
  for (const auto& file : config->documentFiles) {
    fs::path p = normalised(root_ / file);
    if (p != root_ && insideRoot(p)) files_.push_back(std::move(p));
  }
}

bool FileSystemService::insideRoot(const fs::path& path) const {
  return !root_.empty() && startsWith(path, root_);
}

bool FileSystemService::listedFolder(const fs::path& path) const {
  return std::any_of(files_.begin(), files_.end(),
                     [&](const fs::path& f) { return f != path && startsWith(f, path); });
}

bool FileSystemService::listedFileIn(const fs::path& folder, const std::string& namePrefix) const {
  return std::any_of(files_.begin(), files_.end(), [&](const fs::path& f) {
    return f.parent_path() == folder && f.filename().string().starts_with(namePrefix) &&
           !listedFolder(f);
  });
}

bool FileSystemService::diskFileIn(const fs::path& folder, const std::string& namePrefix) const {
  auto unreadable = [&](const std::error_code& ec) {
    return ComError(automation::errnum::kPathFileAccess, "FileSystem",
                    "Ordner " + folder.generic_string() + " kann nicht gelesen werden: " +
                        ec.message());
  };
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) {
    if (ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory) return false;
    throw unreadable(ec);
  }
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) throw unreadable(ec);
    std::error_code kind;
    // is_regular_file follows a link: a link to a regular file counts, a broken one does not.
    if (it->path().filename().string().starts_with(namePrefix) && it->is_regular_file(kind))
      return true;
  }
  if (ec) throw unreadable(ec);
  return false;
}

bool FileSystemService::PathExists(const std::string& path) {
  return recorder_
      .call("PathExists", {Variant(path)},
            [&] {
              const bool folderOnly = endsWithSeparator(path);
              const fs::path p = normalised(path);
              if (path.empty() || !insideRoot(p)) return Variant::boolean(false);
              if (listedFolder(p)) return Variant::boolean(true);
              if (!folderOnly && std::find(files_.begin(), files_.end(), p) != files_.end())
                return Variant::boolean(true);
              if (!rootOnDisk_) return Variant::boolean(false);
              std::error_code ec;
              const fs::file_status status = fs::status(p, ec);
              return Variant::boolean(!ec && fs::exists(status) &&
                                      (!folderOnly || fs::is_directory(status)));
            })
      .toBool();
}

bool FileSystemService::HasRegularFile(const std::string& folder, const std::string& namePrefix) {
  return recorder_
      .call("HasRegularFile", {Variant(folder), Variant(namePrefix)},
            [&] {
              const fs::path p = normalised(folder);
              if (folder.empty() || !insideRoot(p)) return Variant::boolean(false);
              return Variant::boolean(listedFileIn(p, namePrefix) ||
                                      (rootOnDisk_ && diskFileIn(p, namePrefix)));
            })
      .toBool();
}

}  // namespace suite
