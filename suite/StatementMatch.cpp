#include "suite/StatementMatch.h"

#include <regex>

#include "automation/ComError.h"

namespace suite {

struct StatementMatch::Compiled {
  std::regex regex;
};

StatementMatch StatementMatch::any() { return StatementMatch(Kind::Any, {}); }

StatementMatch StatementMatch::exact(std::string text) {
  return StatementMatch(Kind::Exact, std::move(text));
}

StatementMatch StatementMatch::pattern(std::string regex, bool ignoreCase) {
  StatementMatch match(Kind::Pattern, std::move(regex));
  auto flags = std::regex::ECMAScript;
  if (ignoreCase) flags |= std::regex::icase;
  try {
    match.regex_ = std::make_shared<const Compiled>(Compiled{std::regex(match.text_, flags)});
  } catch (const std::regex_error& e) {
    throw automation::ComError(automation::errnum::kInvalidProcedureCall, "StatementMatch",
                               "Ungültiges Suchmuster /" + match.text_ + "/: " + e.what());
  }
  return match;
}

bool StatementMatch::matches(std::string_view subject) const {
  switch (kind_) {
    case Kind::Any: return true;
    case Kind::Exact: return subject == text_;
    case Kind::Pattern: return std::regex_search(subject.begin(), subject.end(), regex_->regex);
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
