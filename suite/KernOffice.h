// KernOffice: the base services' office class (program id srvKern.KernOfficeClass).
//
// GetDocumentFolder(office, year, create, message) answers the folder that
// SuiteConfig::documentsLayout gives the office and year (DocumentFolderLayout),
// or without a layout
//   <documentsRoot>/<office>/<year>/
// in decimal; always with '/' separators and a final '/', so that a caller may
// append folder names directly. Folders are created only when both `create` and
// SuiteConfig::createDocumentFolders are set; a dry run creates nothing.
// Without a layout or root it raises 76; a folder that cannot be created
// raises 75. `message` is left as it is.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "host/KernServices.h"
#include "suite/CallLog.h"
#include "suite/CallRecorder.h"
#include "suite/SuiteConfig.h"

namespace suite {

class KernOffice : public host::KernOfficeClass {
 public:
  explicit KernOffice(std::shared_ptr<const SuiteConfig> config = nullptr,
                      std::shared_ptr<CallLog> log = nullptr);

  std::string typeName() const override { return "KernOfficeClass"; }

  std::string GetDocumentFolder(std::int32_t officeId, std::int32_t year, bool create,
                                std::string& message) override;

 private:
  std::shared_ptr<const SuiteConfig> config_;
  CallRecorder recorder_;
};

}  // namespace suite
