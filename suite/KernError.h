// KernError: the base services' error class (program id
// srvKern.KernErrorClass), reached only by name. Kern_gShowError(description,
// source, number) shows the problem report: it goes to the configured message
// outlets (SuiteConfig::tell, standard error by default) as
//
//   Problembericht: Fehler <number>
//     <description, one line per line>
//   Quelle:
//     <source, one line per line, innermost first>
//
// and the call is recorded. It returns nothing; a wrong argument count raises
// 450, a number that is no number 13.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "automation/Dispatch.h"
#include "suite/CallLog.h"
#include "suite/CallRecorder.h"
#include "suite/SuiteConfig.h"

namespace suite {

class KernError : public automation::Dispatch {
 public:
  static constexpr const char* kShowError = "Kern_gShowError";

  explicit KernError(std::shared_ptr<const SuiteConfig> config = nullptr,
                     std::shared_ptr<CallLog> log = nullptr);

  std::string typeName() const override { return "KernErrorClass"; }
  automation::Variant invoke(std::string_view name, automation::CallKind kind,
                             std::span<automation::Variant> args) override;

  static std::string report(std::int32_t number, const std::string& description,
                            const std::string& source);

 private:
  automation::Variant showError(std::span<automation::Variant> args);

  std::shared_ptr<const SuiteConfig> config_;
  CallRecorder recorder_;
};

}  // namespace suite
