#include "suite/KernOffice.h"

#include <filesystem>
#include <system_error>

#include "automation/ComError.h"

namespace suite {

using automation::ComError;
using automation::Variant;

KernOffice::KernOffice(std::shared_ptr<const SuiteConfig> config, std::shared_ptr<CallLog> log)
    : config_(config ? std::move(config) : std::make_shared<const SuiteConfig>()),
      recorder_("KernOfficeClass", std::move(log)) {}

std::string KernOffice::GetDocumentFolder(std::int32_t officeId, std::int32_t year, bool create,
                                          std::string& message) {
  return recorder_
      .call("GetDocumentFolder",
            {Variant(officeId), Variant(year), Variant::boolean(create), Variant(message)},
            [&] {
              if (config_->documentsRoot.empty())
                throw ComError(76, "KernOfficeClass",
                               "Kein Dokumentenverzeichnis eingerichtet (Kanzlei " +
                                   std::to_string(officeId) + ", Jahr " + std::to_string(year) +
                                   ")");
              std::filesystem::path folder =
                  config_->documentsRoot / std::to_string(officeId) / std::to_string(year);
              if (create && config_->createDocumentFolders) {
                std::error_code ec;
                std::filesystem::create_directories(folder, ec);
                if (ec)
                  throw ComError(75, "KernOfficeClass",
                                 "Ordner " + folder.generic_string() +
                                     " konnte nicht angelegt werden: " + ec.message());
              }
              std::string text = folder.generic_string();
              if (text.empty() || text.back() != '/') text += '/';
              return Variant(text);
            })
      .asString();
}

}  // namespace suite
