// The suite's global helper and text objects.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "automation/Dispatch.h"

namespace host {

class GlobalHelper : public automation::Dispatch {
 public:
  ~GlobalHelper() override;
  // Diagnostic text for a failed creation: which file, which statement.
  virtual std::string CheckComponent(const std::string& fileName,
                                     const std::string& statementText) = 0;
  virtual std::int32_t InstallationType() = 0;
};

class GlobalText : public automation::Dispatch {
 public:
  ~GlobalText() override;
  // The text of a number with up to nine insertions.
  virtual std::string GetText(std::int32_t number,
                              const std::array<std::string, 9>& insertions) = 0;
};

}  // namespace host
