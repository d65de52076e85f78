// FakeUserInterface: records message boxes and pointer changes instead of
// showing anything; registered under the user-interface program id for the
// life of the fixture.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "automation/ClassRegistry.h"
#include "host/ProgIds.h"
#include "host/UserInterface.h"

namespace testsupport {

struct MessageBox {
  std::string text;
  std::int32_t style;
  std::optional<std::string> title;
};

class FakeUserInterface : public host::UserInterface {
 public:
  std::string typeName() const override { return "FakeUserInterface"; }
  std::int32_t MsgBox(const std::string& text, std::int32_t style,
                      const std::optional<std::string>& title) override {
    boxes.push_back({text, style, title});
    return host::vbOK;
  }
  void SetMousePointer(std::int32_t pointer) override { pointers.push_back(pointer); }

  std::vector<MessageBox> boxes;
  std::vector<std::int32_t> pointers;
};

// Registers one shared FakeUserInterface while alive.
class ScopedFakeUserInterface {
 public:
  ScopedFakeUserInterface()
      : ui(std::make_shared<FakeUserInterface>()),
        registration_(host::progid::kUserInterface, [ui = ui] { return ui; }) {}
  std::shared_ptr<FakeUserInterface> ui;

 private:
  automation::ScopedClassRegistration registration_;
};

}  // namespace testsupport
