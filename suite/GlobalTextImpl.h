// GlobalTextImpl: the suite's global text object (program id
// QEVyGlobal.GlobalText). Texts come from a small built-in table, overridden
// or extended by SuiteConfig::texts. In a text, %1 ... %9 are replaced by the
// insertions 1 to 9 in one pass (an insertion is never scanned again). An
// unknown number raises 5 naming it.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "host/SuiteGlobal.h"
#include "suite/CallLog.h"
#include "suite/CallRecorder.h"
#include "suite/SuiteConfig.h"

namespace suite {

class GlobalTextImpl : public host::GlobalText {
 public:
  explicit GlobalTextImpl(std::shared_ptr<const SuiteConfig> config = nullptr,
                          std::shared_ptr<CallLog> log = nullptr);

  std::string typeName() const override { return "GlobalText"; }

  std::string GetText(std::int32_t number,
                      const std::array<std::string, 9>& insertions) override;

  static std::string insert(const std::string& text, const std::array<std::string, 9>& insertions);

 private:
  std::shared_ptr<const SuiteConfig> config_;
  CallRecorder recorder_;
};

}  // namespace suite
