// The host's file system as the component needs it: whether a file or folder
// exists, and whether a folder holds a regular file whose name begins with a
// given text. Names are compared byte for byte; neither call knows pattern
// characters, so a name can never stand for more than itself.
#pragma once

#include <string>

#include "automation/Dispatch.h"

namespace host {

class FileSystem : public automation::Dispatch {
 public:
  ~FileSystem() override;
  // True when the attributes of the file or folder can be read; a path ending
  // in a separator names a folder. Any failure (no such path, an empty or
  // invalid path, no access) answers False.
  virtual bool PathExists(const std::string& path) = 0;
  // True when `folder` holds a regular file (no folder, device or pipe) whose
  // name starts with `namePrefix`. A folder that does not exist holds none; a
  // folder that exists but cannot be read raises, so that a failed search is
  // never taken for an empty one.
  virtual bool HasRegularFile(const std::string& folder, const std::string& namePrefix) = 0;
};

}  // namespace host
