// ConnectionText: reading ODBC and OLE DB connection strings, so that a
// connection text can be shown, logged or traced without its secrets.
//
// Syntax accepted (the union of both): attributes separated by ';'; each is
// key '=' value, whitespace around keys and values is ignored; a value may be
// braced {..} with '}}' standing for '}', or quoted "..", '..' with a doubled
// quote standing for itself; an empty attribute (";;") is allowed. In a key,
// '==' stands for '='.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace suite {

struct ConnectionAttribute {
  std::string key;    // as written, without surrounding whitespace
  std::string value;  // unquoted, escapes resolved
  std::size_t valueBegin = 0, valueEnd = 0;  // the value as written, quotes included
};

// The attributes in order; nullopt when the text is no connection string
// (an unterminated brace or quote, text after a closing one, a part without '=').
std::optional<std::vector<ConnectionAttribute>> parseConnectionText(std::string_view text);

// Whether a key names a secret: its name holds password, pwd, secret, token or key.
bool isSecretConnectionKey(std::string_view key);

// The text with every secret value replaced by "***" and all else as written.
// A text that cannot be parsed is masked whole ("***"), an empty one stays empty.
std::string redactConnectionText(std::string_view text);

}  // namespace suite
