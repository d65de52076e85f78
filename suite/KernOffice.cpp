#include "suite/KernOffice.h"

#include <filesystem>
#include <system_error>

#include "automation/ComError.h"
#include "platform/PathText.h"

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
            callArguments(Variant(officeId), Variant(year), Variant::boolean(create), Variant(message)),
            [&] {
              const DocumentFolderLayout layout =
                  config_->documentsLayout.empty()
                      ? DocumentFolderLayout::below(platform::utf8Text(config_->documentsRoot))
                      : config_->documentsLayout;
              if (layout.empty())
                throw ComError(76, "KernOfficeClass",
                               "Kein Dokumentenverzeichnis eingerichtet (Kanzlei " +
                                   std::to_string(officeId) + ", Jahr " + std::to_string(year) +
                                   ")");
              const std::string text = layout.folder(officeId, year);
              const std::filesystem::path folder = platform::pathFromUtf8(text);
              if (create && config_->createDocumentFolders) {
                std::error_code ec;
                std::filesystem::create_directories(folder, ec);
                if (ec)
                  throw ComError(75, "KernOfficeClass",
                                 "Ordner " + text +
                                     " konnte nicht angelegt werden: " + ec.message());
              }
              return Variant(text);
            })
      .asString();
}

}  // namespace suite
