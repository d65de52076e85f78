#include "suite/KernError.h"

#include <vector>

#include "automation/Text.h"

namespace suite {

using automation::Variant;

namespace {

void appendIndented(std::string& out, std::string_view text) {
  std::string lines = automation::replaceAll(text, "\r\n", "\n");
  std::size_t pos = 0;
  while (pos <= lines.size()) {
    std::size_t end = lines.find('\n', pos);
    if (end == std::string::npos) end = lines.size();
    out += "\n  ";
    out.append(lines, pos, end - pos);
    pos = end + 1;
  }
}

}  // namespace

KernError::KernError(std::shared_ptr<const SuiteConfig> config, std::shared_ptr<CallLog> log)
    : config_(config ? std::move(config) : std::make_shared<const SuiteConfig>()),
      recorder_("KernErrorClass", std::move(log)) {}

std::string KernError::report(std::int32_t number, const std::string& description,
                              const std::string& source) {
  std::string out = "Problembericht: Fehler " + std::to_string(number);
  appendIndented(out, description);
  out += "\nQuelle:";
  appendIndented(out, source);
  return out;
}

Variant KernError::invoke(std::string_view name, automation::CallKind kind,
                          std::span<Variant> args) {
  if (kind == automation::CallKind::Method && automation::iequals(name, kShowError))
    return showError(args);
  return Dispatch::invoke(name, kind, args);
}

Variant KernError::showError(std::span<Variant> args) {
  return recorder_.call(kShowError, std::vector<Variant>(args.begin(), args.end()), [&] {
    automation::requireArgumentCount(args, 3);
    std::string text = report(args[2].toLong(), args[0].toString(), args[1].toString());
    config_->tell(text, SuiteConfig::MessageKind::ProblemReport);
    return Variant();
  });
}

}  // namespace suite
