#include "suite/StatementMatch.h"

#include <re2/re2.h>

#include "automation/ComError.h"
#include "automation/Text.h"

namespace suite {

struct StatementMatch::Compiled {
  explicit Compiled(const std::string& pattern, const RE2::Options& options)
      : regex(pattern, options) {}
  RE2 regex;
};

StatementMatch StatementMatch::any() { return StatementMatch(Kind::Any, {}); }

StatementMatch StatementMatch::exact(std::string text) {
  return StatementMatch(Kind::Exact, std::move(text));
}

StatementMatch StatementMatch::pattern(std::string regex, bool ignoreCase) {
  StatementMatch match(Kind::Pattern, std::move(regex));
  RE2::Options options;
  options.set_case_sensitive(!ignoreCase);
  options.set_log_errors(false);
  auto compiled = std::make_shared<const Compiled>(match.text_, options);
  if (!compiled->regex.ok())
    throw automation::ComError(automation::errnum::kInvalidProcedureCall, "StatementMatch",
                               "Ung\u00FCltiges Suchmuster " + automation::quotedForMessage(match.text_) +
                                   ": " + compiled->regex.error());
  match.regex_ = std::move(compiled);
  return match;
}

bool StatementMatch::matches(std::string_view subject) const {
  switch (kind_) {
    case Kind::Any: return true;
    case Kind::Exact: return subject == text_;
    case Kind::Pattern: return RE2::PartialMatch(subject, regex_->regex);
  }
  return false;
}

std::string StatementMatch::describe() const {
  switch (kind_) {
    case Kind::Any: return "any";
    case Kind::Exact: return "exact \"" + text_ + "\"";
    case Kind::Pattern: return "pattern /" + text_ + "/";
  }
  return {};
}

}  // namespace suite
