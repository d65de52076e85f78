#include "suite/FileSystemService.h"

#include <algorithm>
#include <system_error>

#include "automation/ComError.h"
#include "platform/PathText.h"

namespace suite {

namespace fs = std::filesystem;
using automation::ComError;
using automation::Variant;

namespace {

// Whether the path starts with a share's "\\\\server" (Windows only: POSIX keeps its own rule for "//").
bool onShare(const fs::path& path) {
  if constexpr (fs::path::preferred_separator == '/') return false;
  const auto& text = path.native();
  auto separator = [](auto c) { return c == '/' || c == '\\'; };
  return text.size() > 2 && separator(text[0]) && separator(text[1]) && !separator(text[2]);
}

// The path in normal form without a final separator ("/" stays "/").
fs::path normalised(const fs::path& path) {
  fs::path p = path.lexically_normal();
  if (!p.has_filename() && p.has_relative_path()) p = p.parent_path();
  // The C++ library's normal form cuts a share's two leading separators to one.
  if (onShare(path) && !onShare(p)) p = fs::path(fs::path::string_type(1, fs::path::preferred_separator) + p.native());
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

std::shared_ptr<const FileSystemService::Listing> FileSystemService::listingOf(
    const SuiteConfig* config) {
  auto listing = std::make_shared<Listing>();
  if (!config || config->documentsRoot.empty()) return listing;
  const fs::path root = normalised(config->documentsRoot);
  listing->root = root;
  std::vector<fs::path> listed;
  for (const auto& file : config->documentFiles) {
    fs::path p = normalised(root / platform::pathFromUtf8(file));
    if (p != root && startsWith(p, root)) listed.push_back(std::move(p));
  }
  for (const auto& p : listed) {
    for (fs::path folder = p.parent_path();; folder = folder.parent_path()) {
      // A folder met before lies in the set with all of its own up to the root.
      if (!listing->folders.insert(folder).second || folder == root || !folder.has_relative_path())
        break;
    }
  }
  for (auto& p : listed) {
    // A listed path with another one below it is a folder.
    if (listing->folders.contains(p) || !listing->files.insert(p).second) continue;
    listing->fileNames[p.parent_path()].push_back(platform::utf8Text(p.filename()));
  }
  return listing;
}

FileSystemService::FileSystemService(std::shared_ptr<const SuiteConfig> config,
                                     std::shared_ptr<CallLog> log,
                                     std::shared_ptr<const Listing> listing)
    : listing_(listing ? std::move(listing) : listingOf(config.get())),
      recorder_("FileSystem", std::move(log)) {
  std::error_code ec;
  rootOnDisk_ = !listing_->root.empty() && fs::is_directory(listing_->root, ec);
}

bool FileSystemService::insideRoot(const fs::path& path) const {
  return !listing_->root.empty() && startsWith(path, listing_->root);
}

void FileSystemService::addDiskFiles(const fs::path& folder, std::vector<std::string>& names) const {
  auto unreadable = [&](const std::error_code& ec) {
    return ComError(automation::errnum::kPathFileAccess, "FileSystem",
                    "Ordner " + platform::utf8Text(folder) + " kann nicht gelesen werden: " +
                        ec.message());
  };
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) {
    if (ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory) return;
    throw unreadable(ec);
  }
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) throw unreadable(ec);
    std::string name = platform::utf8Text(it->path().filename());
    std::error_code kind;
    // is_regular_file follows a link: a link to a regular file counts, a broken one does not.
    if (it->is_regular_file(kind)) names.push_back(std::move(name));
  }
  if (ec) throw unreadable(ec);
}

bool FileSystemService::PathExists(const std::string& path) {
  return recorder_
      .call("PathExists", callArguments(Variant(path)),
            [&] {
              const bool folderOnly = endsWithSeparator(path);
              const fs::path p = normalised(platform::pathFromUtf8(path));
              if (path.empty() || !insideRoot(p)) return Variant::boolean(false);
              if (listedFolder(p)) return Variant::boolean(true);
              if (!folderOnly && listing_->files.contains(p)) return Variant::boolean(true);
              if (!rootOnDisk_) return Variant::boolean(false);
              std::error_code ec;
              const fs::file_status status = fs::status(p, ec);
              return Variant::boolean(!ec && fs::exists(status) &&
                                      (!folderOnly || fs::is_directory(status)));
            })
      .toBool();
}

std::vector<std::string> FileSystemService::NormalFiles(const std::string& folder) {
  const Variant found = recorder_.call("NormalFiles", callArguments(Variant(folder)), [&] {
    const fs::path p = normalised(platform::pathFromUtf8(folder));
    std::vector<std::string> names;
    if (!folder.empty() && insideRoot(p)) {
      if (auto it = listing_->fileNames.find(p); it != listing_->fileNames.end())
        names = it->second;
      if (rootOnDisk_) addDiskFiles(p, names);
    }
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    automation::VariantArray array(names.size());
    for (std::size_t i = 0; i < names.size(); ++i)
      array.at(static_cast<std::int64_t>(i)) = Variant(std::move(names[i]));
    return Variant(std::move(array));
  });
  std::vector<std::string> names;
  names.reserve(found.array().size());
  for (const Variant& name : found.array().elements()) names.push_back(name.asString());
  return names;
}

}  // namespace suite
