#include "suite/MessageBoxService.h"

namespace suite {

using automation::Variant;

MessageBoxService::MessageBoxService(std::shared_ptr<const SuiteConfig> config,
                                     std::shared_ptr<CallLog> log)
    : config_(config ? std::move(config) : std::make_shared<const SuiteConfig>()),
      recorder_("UserInterface", std::move(log)) {}

std::string MessageBoxService::iconName(std::int32_t style) {
  switch (style & 0x70) {
    case host::vbCritical: return "Fehler";
    case 32: return "Frage";
    case host::vbExclamation: return "Warnung";
    case host::vbInformation: return "Information";
    default: return "Meldung";
  }
}

std::int32_t MessageBoxService::firstButton(std::int32_t style) {
  switch (style & 0x0F) {
    case 2: return 3;  // Abort, Retry, Ignore
    case 3:            // Yes, No, Cancel
    case 4: return 6;  // Yes, No
    case 5: return 4;  // Retry, Cancel
    default: return host::vbOK;
  }
}

std::int32_t MessageBoxService::MsgBox(const std::string& text, std::int32_t style,
                                       const std::optional<std::string>& title) {
  return recorder_
      .call("MsgBox", callArguments(Variant(text), Variant(style), title ? Variant(*title) : Variant()),
            [&] {
              // The error module shows its problem report in a box of this title when
              // the base services' report cannot be used.
              const bool report = title && *title == kProblemReportTitle;
              config_->tell("[" + iconName(style) + "] " + title.value_or(config_->defaultCaption) +
                                ": " + text,
                            report ? SuiteConfig::MessageKind::ProblemReport
                                   : SuiteConfig::MessageKind::MessageBox);
              return Variant(firstButton(style));
            })
      .toLong();
}

void MessageBoxService::SetMousePointer(std::int32_t pointer) {
  recorder_.call("SetMousePointer", callArguments(Variant(pointer)), [] { return Variant(); });
}

}  // namespace suite
