// The suite's base services (srvKern). KernErrorClass is reached only by name
// (Kern_gShowError); the other two are called through these interfaces.
#pragma once

#include <cstdint>
#include <string>

#include "automation/Dispatch.h"

namespace host {

class KernToolsClass : public automation::Dispatch {
 public:
  ~KernToolsClass() override;
  // Value of a key in an INI file; empty when the file, section or key is missing.
  virtual std::string ReadIni(const std::string& file, const std::string& section,
                              const std::string& key) = 0;
  virtual std::string NewGuid() = 0;
};

class KernOfficeClass : public automation::Dispatch {
 public:
  ~KernOfficeClass() override;
  // Document folder of an office for a year; `message` is an in/out text.
  virtual std::string GetDocumentFolder(std::int32_t officeId, std::int32_t year, bool create,
                                        std::string& message) = 0;
};

}  // namespace host
