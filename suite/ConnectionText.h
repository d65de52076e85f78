// ConnectionText: reading ODBC connection strings, so that a connection text
// reaches a driver only when it reads one way, and is shown, logged or
// traced without its secrets.
//
// ODBC's rules: attributes separated by ';', each a key, '=' and a value;
// whitespace around keys and values is ignored; the key runs to the first
// '='; a value may be braced {..}, with "}}" standing for '}', and nothing
// but whitespace may follow its closing brace; quotes are ordinary
// characters; an empty attribute (";;") is allowed.
//
// Readers part in two places: a "}}" inside braces (some take its first '}'
// as the end of the value and go on after it) and quotes (OLE DB and ADO.NET
// take "..", '..' as delimiters). A text whose secret values are not the same
// in all these readings could be read with a secret either way: it is masked
// whole, and `anyReadingHasKey` sees the secret key in it.
//
// A text longer than kMaxConnectionText bytes is no connection string (ODBC
// takes at most 32,767 characters): it is refused unread. Every function here
// takes time linear in the text.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace suite {

inline constexpr std::size_t kMaxConnectionText = 32767;

struct ConnectionAttribute {
  std::string key;    // as written, without surrounding whitespace
  std::string value;  // braces removed, "}}" resolved
  std::size_t valueBegin = 0, valueEnd = 0;  // the value as written, braces included
};

// The attributes in ODBC's reading, in order; nullopt when the text cannot be
// read that way (an unclosed brace, text after a closing one, a part without
// '=', an empty key, more than kMaxConnectionText bytes), with the reason in
// `why` when given.
std::optional<std::vector<ConnectionAttribute>> parseConnectionText(std::string_view text,
                                                                    std::string* why = nullptr);

// Whether a key names a secret: its name holds password, pwd, secret, token or key.
bool isSecretConnectionKey(std::string_view key);

// Whether a key makes the driver or the driver manager write, trace or load
// files the text names: FreeTDS's DumpFile, DumpFileAppend and DebugFlags,
// unixODBC's Trace, TraceFile, TraceLibrary, SaveFile, FileDSN and its
// DMEnvAttr, DMConnAttr, DMStmtAttr (which set tracing attributes), the SQLite
// driver's LoadExt, the Microsoft driver's QueryLogFile and StatsLogFile and
// their switches, and any key naming a dump, a trace or a log file. Case,
// blanks and '_' are ignored.
bool isFileWritingConnectionKey(std::string_view key);

// Calls `visit` with the attributes of every reading that can read the text:
// ODBC's first, then those where readers part (see above).
void forEachReading(std::string_view text,
                    const std::function<void(const std::vector<ConnectionAttribute>&)>& visit);

// Whether the text has a key that `matches` in ODBC's reading or in one of the
// readings where readers part (see above); also true for a text ODBC's
// reading cannot read, since a driver may read it in its own way.
bool anyReadingHasKey(std::string_view text, const std::function<bool(std::string_view)>& matches);

// The text with every secret value replaced by "***" and all else as written.
// A text that cannot be read, or whose secrets differ between the readings,
// is masked whole ("***"); an empty one stays empty.
std::string redactConnectionText(std::string_view text);

}  // namespace suite
