// DefaultPlugin: the suite's .NET plug-in as far as an update sees it (program
// id KelvoATDotNet.ATPlugin, type name "ATPlugin"). It has no work of its own
// unless SuiteConfig::plugin gives some for a version:
//
//   DBUpdateGetTaskCount(version)  the configured task count, else 0. The
//                                  version may come as a number or as decimal
//                                  text; anything else raises 13.
//   DBUpdateRun(version, text, dataPath, ngPath, connectionInfo, 0)
//                                  raises the configured LogEvent / MsgBoxEvent
//                                  events in order (sender: the plug-in), then
//                                  the configured failure, if any. Six
//                                  arguments or 450.
//
// Calls and raised events are recorded; the connection text is recorded with
// password-like values masked.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "automation/Dispatch.h"
#include "host/ATPlugin.h"
#include "suite/CallLog.h"
#include "suite/CallRecorder.h"
#include "suite/SuiteConfig.h"

namespace suite {

class DefaultPlugin : public automation::Dispatch,
                      public host::ATPluginEvents,
                      public std::enable_shared_from_this<DefaultPlugin> {
 public:
  static constexpr const char* kErrorSource = "KelvoATDotNet.ATPlugin";

  explicit DefaultPlugin(std::shared_ptr<const SuiteConfig> config = nullptr,
                         std::shared_ptr<CallLog> log = nullptr);

  std::string typeName() const override { return "ATPlugin"; }
  automation::Variant invoke(std::string_view name, automation::CallKind kind,
                             std::span<automation::Variant> args) override;

 private:
  automation::Variant getTaskCount(std::span<automation::Variant> args);
  automation::Variant run(std::span<automation::Variant> args);
  const PluginWork* work(std::int32_t version) const;

  std::shared_ptr<const SuiteConfig> config_;
  CallRecorder recorder_;
};

}  // namespace suite
