#include "suite/GlobalHelperImpl.h"

#include <cctype>

#include "automation/ClassRegistry.h"
#include "automation/ServerRegistry.h"
#include "automation/Text.h"

namespace suite {

using automation::Variant;

GlobalHelperImpl::GlobalHelperImpl(std::shared_ptr<const SuiteConfig> config,
                                   std::shared_ptr<CallLog> log)
    : config_(config ? std::move(config) : std::make_shared<const SuiteConfig>()),
      recorder_("GlobalHelper", std::move(log)) {}

std::string GlobalHelperImpl::progIdOfStatement(const std::string& statementText) {
  std::string_view s = statementText;
  if (std::size_t at = automation::ifind(s, "CreateObject("); at != std::string_view::npos) {
    std::size_t open = s.find('"', at);
    std::size_t close = open == std::string_view::npos ? open : s.find('"', open + 1);
    if (close != std::string_view::npos) return std::string(s.substr(open + 1, close - open - 1));
    return {};
  }
  // " New " with its blanks, so that a variable such as oNew is not taken for it.
  if (std::size_t at = automation::ifind(s, " New "); at != std::string_view::npos) {
    std::size_t begin = at + 5;
    while (begin < s.size() && s[begin] == ' ') ++begin;
    std::size_t end = begin;
    while (end < s.size() && !std::isspace(static_cast<unsigned char>(s[end])) && s[end] != '(')
      ++end;
    return std::string(s.substr(begin, end - begin));
  }
  return {};
}

std::string GlobalHelperImpl::CheckComponent(const std::string& fileName,
                                             const std::string& statementText) {
  return recorder_
      .call("CheckComponent", callArguments(Variant(fileName), Variant(statementText)),
            [&] {
              std::string text = " (Komponente '" + fileName +
                                 "' konnte nicht erstellt werden: " + statementText;
              std::string progId = progIdOfStatement(statementText);
              if (!progId.empty() && !automation::ClassRegistry::instance().contains(progId)) {
                try {
                  if (!automation::ServerRegistry().find(progId))
                    text += "; Klasse '" + progId + "' ist nicht registriert";
                } catch (const automation::ComError& e) {
                  text += "; Serverregistrierung nicht lesbar: " + e.description();
                }
              }
              return Variant(text + ")");
            })
      .asString();
}

std::int32_t GlobalHelperImpl::InstallationType() {
  return recorder_.call("InstallationType", {}, [&] { return Variant(config_->installationType); })
      .toLong();
}

}  // namespace suite
