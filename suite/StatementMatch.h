// StatementMatch: which calls a rule of the scripted session applies to. A
// match looks at the call's subject text: the statement for Execute, Exists,
// GetValue and GetRows, and for the other operations their arguments as text
// joined by "|" (GetMaxId: "table|idColumn"; see ScriptedSession).
//
//   any()            every call
//   exact(text)      the subject equals text, byte for byte (letter case and
//                    blanks count)
//   pattern(regex)   RE2 syntax, searched anywhere in the subject; anchor with
//                    ^...$ for a whole match. RE2 matches in time linear in the
//                    subject whatever the pattern, so no scenario can hang a run;
//                    it has no back-references and no look-around.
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
  // Raises ComError 5 for a pattern RE2 rejects.
  static StatementMatch pattern(std::string regex, bool ignoreCase = false);

  Kind kind() const noexcept { return kind_; }
  // The exact text or the pattern's source.
  const std::string& text() const noexcept { return text_; }
  bool matches(std::string_view subject) const;
  // "any", "exact \"...\"" or "pattern /.../"
  std::string describe() const;

 private:
  StatementMatch(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}

  struct Compiled;  // the RE2 object, kept out of this header

  Kind kind_;
  std::string text_;
  std::shared_ptr<const Compiled> regex_;  // shared: rules are copied freely
};

}  // namespace suite
