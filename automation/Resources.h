// Resources: named blobs compiled into a module, our stand-in for Win32
// resources. Lookup is by type and name, both ignoring letter case; a missing
// resource raises 326. Bytes are handed out unchanged.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "automation/Text.h"

namespace automation {

class ResourceProvider {
 public:
  virtual ~ResourceProvider();
  virtual std::optional<std::string_view> find(std::string_view type,
                                               std::string_view name) const = 0;
  // All (type, name) pairs, in name order.
  virtual std::vector<std::pair<std::string, std::string>> list() const = 0;
};

// Raises 326 when the provider has no such resource.
std::string_view loadResource(const ResourceProvider& provider, std::string_view type,
                              std::string_view name);

// A provider over blobs it either owns (add) or borrows for the life of the
// program (addStatic, for data compiled into the module).
class ResourceTable : public ResourceProvider {
 public:
  void add(std::string type, std::string name, std::string bytes);
  void addStatic(std::string type, std::string name, std::string_view bytes);

  std::optional<std::string_view> find(std::string_view type,
                                       std::string_view name) const override;
  std::vector<std::pair<std::string, std::string>> list() const override;

 private:
  std::string key(std::string_view type, std::string_view name) const;
  struct Blob {
    std::string type, name;
    std::string owned;
    std::string_view view;
  };
  std::map<std::string, Blob> blobs_;
};

}  // namespace automation
