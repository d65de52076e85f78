// StatementMatch: which calls a rule of the scripted session applies to. A
// match looks at the call's subject text: the statement for Execute, Exists,
// GetValue and GetRows, and for the other operations their arguments as text
// joined by "|" (GetMaxId: "table|idColumn"; see ScriptedSession).
//
//   any()            every call
//   exact(text)      the subject equals text, byte for byte (letter case and
//                    blanks count)
//   pattern(regex)   std::regex, ECMAScript grammar, searched anywhere in the
//                    subject (regex_search); anchor with ^...$ for a whole match
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace suite {

class StatementMatch {
 public:
  enum class Kind { Any, Exact, Pattern };

  static StatementMatch any();
  static StatementMatch exact(std::string text);
  // Raises ComError 5 for a pattern std::regex rejects.
  static StatementMatch pattern(std::string regex, bool ignoreCase = false);

  Kind kind() const noexcept { return kind_; }
  // The exact text or the pattern's source.
  const std::string& text() const noexcept { return text_; }
  bool matches(std::string_view subject) const;
  // "any", "exact \"...\"" or "pattern /.../"
  std::string describe() const;

 private:
  StatementMatch(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}

  struct Compiled;  // the std::regex, kept out of this header

  Kind kind_;
  std::string text_;
  std::shared_ptr<const Compiled> regex_;  // shared: rules are copied freely
};

}  // namespace suite
