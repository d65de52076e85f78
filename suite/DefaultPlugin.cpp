#include "suite/DefaultPlugin.h"

#include <vector>

#include "automation/ComError.h"
#include "automation/Text.h"

namespace suite {

using automation::Variant;

namespace {

class EventArgs : public host::PluginEventArgs {
 public:
  EventArgs(std::int32_t kind, std::string text) : kind_(kind), text_(std::move(text)) {}
  std::int32_t Kind() const override { return kind_; }
  std::string Text() const override { return text_; }

 private:
  std::int32_t kind_;
  std::string text_;
};

}  // namespace

DefaultPlugin::DefaultPlugin(std::shared_ptr<const SuiteConfig> config,
                             std::shared_ptr<CallLog> log)
    : config_(config ? std::move(config) : std::make_shared<const SuiteConfig>()),
      recorder_("ATPlugin", std::move(log)) {}

Variant DefaultPlugin::invoke(std::string_view name, automation::CallKind kind,
                              std::span<Variant> args) {
  if (kind == automation::CallKind::Method) {
    if (automation::iequals(name, host::kPluginGetTaskCount)) return getTaskCount(args);
    if (automation::iequals(name, host::kPluginRun)) return run(args);
  }
  return Dispatch::invoke(name, kind, args);
}

const PluginWork* DefaultPlugin::work(std::int32_t version) const {
  auto it = config_->plugin.find(version);
  return it == config_->plugin.end() ? nullptr : &it->second;
}

Variant DefaultPlugin::getTaskCount(std::span<Variant> args) {
  return recorder_.call(host::kPluginGetTaskCount, std::vector<Variant>(args.begin(), args.end()),
                        [&] {
                          automation::requireArgumentCount(args, 1);
                          const PluginWork* w = work(args[0].toLong());
                          return Variant(w ? w->taskCount : 0);
                        });
}

Variant DefaultPlugin::run(std::span<Variant> args) {
  std::vector<Variant> recorded(args.begin(), args.end());
  if (recorded.size() > 4 && recorded[4].isString())
    recorded[4] = Variant(redactConnectionText(recorded[4].asString()));
  return recorder_.call(host::kPluginRun, std::move(recorded), [&] {
    automation::requireArgumentCount(args, 6);
    const PluginWork* w = work(args[0].toLong());
    if (!w) return Variant();
    Variant sender(std::shared_ptr<automation::Dispatch>(weak_from_this().lock()));
    for (const auto& event : w->events) {
      EventArgs e(event.kind, event.text);
      bool log = event.channel == PluginEvent::Channel::Log;
      recorder_.event(log ? "LogEvent" : "MsgBoxEvent", {Variant(event.kind), Variant(event.text)},
                      [&] { (log ? LogEvent : MsgBoxEvent).raise(sender, e); });
    }
    if (w->failNumber)
      throw automation::ComError(*w->failNumber, kErrorSource, w->failDescription);
    return Variant();
  });
}

}  // namespace suite
