// The host's file system as the component needs it: whether a file or folder
// exists, and the names of the normal files of a folder. Paths are taken as
// they stand; neither call knows pattern characters.
#pragma once

#include <string>
#include <vector>

#include "automation/Dispatch.h"

namespace host {

class FileSystem : public automation::Dispatch {
 public:
  ~FileSystem() override;
  // True when the attributes of the file or folder can be read; a path ending
  // in a separator names a folder. Any failure (no such path, an empty or
  // invalid path, no access) answers False.
  virtual bool PathExists(const std::string& path) = 0;
  // The names of the normal files `folder` holds, sorted: regular files (a
  // link to one counts); no folders, devices or pipes. A leading "." hides
  // nothing: it is part of the name (a file named for an invoice numbered
  // ".RE-23" is that invoice's), and no other hidden mark exists here. A
  // folder that does not exist holds none; a folder that exists but cannot
  // be read raises, so that a failed search is never taken for an empty one.
  virtual std::vector<std::string> NormalFiles(const std::string& folder) = 0;
};

}  // namespace host
