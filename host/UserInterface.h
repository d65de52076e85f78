// The host's user-interface service: modal message boxes and the mouse pointer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "automation/Dispatch.h"

namespace host {

// Message box styles (buttons + icon) and answers, as Basic's MsgBox knows them.
inline constexpr std::int32_t vbOKOnly = 0;
inline constexpr std::int32_t vbCritical = 16;
inline constexpr std::int32_t vbExclamation = 48;
inline constexpr std::int32_t vbInformation = 64;
inline constexpr std::int32_t vbOK = 1;
inline constexpr std::int32_t vbDefaultPointer = 0;

class UserInterface : public automation::Dispatch {
 public:
  ~UserInterface() override;
  // Shows a modal box and returns the button pressed. Without a title the
  // platform's default caption is used.
  virtual std::int32_t MsgBox(const std::string& text, std::int32_t style,
                              const std::optional<std::string>& title) = 0;
  virtual void SetMousePointer(std::int32_t pointer) = 0;
};

}  // namespace host
