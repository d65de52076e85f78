/*
 * Stores resource bytes under a key made of type and name, each passed through toUpperAscii and
 * joined by a NUL. Type "AB" with name "C" therefore gets a different key from "A" with "BC".
 * loadResource raises 326 when a key is absent.
 */
#include "automation/Resources.h"

#include "automation/ComError.h"

namespace automation {

ResourceProvider::~ResourceProvider() = default;

std::string_view loadResource(const ResourceProvider& provider, std::string_view type,
                              std::string_view name) {
  if (auto bytes = provider.find(type, name)) return *bytes;
  throw ComError::standard(errnum::kResourceNotFound);
}

std::string ResourceTable::key(std::string_view type, std::string_view name) const {
  return toUpperAscii(type) + '\0' + toUpperAscii(name);
}

void ResourceTable::add(std::string type, std::string name, std::string bytes) {
  auto k = key(type, name);
  Blob& b = blobs_[k];
  b.type = std::move(type);
  b.name = std::move(name);
  b.owned = std::move(bytes);
  // The view points into the owned string inside the map node, which stays in place; adding the
  // same key again replaces both.
  b.view = b.owned;
}

void ResourceTable::addStatic(std::string type, std::string name, std::string_view bytes) {
  auto k = key(type, name);
  Blob& b = blobs_[k];
  b.type = std::move(type);
  b.name = std::move(name);
  b.owned.clear();
  // Only the view is kept, so the bytes must outlive the table.
  b.view = bytes;
}

std::optional<std::string_view> ResourceTable::find(std::string_view type,
                                                    std::string_view name) const {
  auto it = blobs_.find(key(type, name));
  if (it == blobs_.end()) return std::nullopt;
  return it->second.view;
}

std::vector<std::pair<std::string, std::string>> ResourceTable::list() const {
  std::vector<std::pair<std::string, std::string>> out;
  // The pairs come in key order, with the spellings given when each entry was added.
  for (const auto& [k, b] : blobs_) out.emplace_back(b.type, b.name);
  return out;
}

}  // namespace automation
