// MessageBoxService: the host's user-interface service without a screen.
// MsgBox writes "[<icon>] <title>: <text>" to the configured message outlets
// (SuiteConfig::tell) — icon Fehler (16), Frage (32), Warnung (48),
// Information (64) or Meldung (none); title SuiteConfig::defaultCaption when
// none is given — and answers as if the first button were pressed (vbOK for
// OK-only boxes). A box titled "Problembericht" (the error module's own
// problem report) is handed on as a problem report, any other as a message
// box. SetMousePointer is only recorded.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "host/UserInterface.h"
#include "suite/CallLog.h"
#include "suite/CallRecorder.h"
#include "suite/SuiteConfig.h"

namespace suite {

class MessageBoxService : public host::UserInterface {
 public:
  static constexpr const char* kProblemReportTitle = "Problembericht";

  explicit MessageBoxService(std::shared_ptr<const SuiteConfig> config = nullptr,
                             std::shared_ptr<CallLog> log = nullptr);

  std::string typeName() const override { return "UserInterface"; }

  std::int32_t MsgBox(const std::string& text, std::int32_t style,
                      const std::optional<std::string>& title) override;
  void SetMousePointer(std::int32_t pointer) override;

  // "Fehler", "Frage", "Warnung", "Information" or "Meldung".
  static std::string iconName(std::int32_t style);
  // The answer of the first button of the style's button set.
  static std::int32_t firstButton(std::int32_t style);

 private:
  std::shared_ptr<const SuiteConfig> config_;
  CallRecorder recorder_;
};

}  // namespace suite
