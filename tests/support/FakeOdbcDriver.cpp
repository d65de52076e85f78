// A scripted ODBC driver for the session's tests, loaded by unixODBC like any
// driver (DRIVER=<path of this library>). It answers batches the way SQL
// Server does: one result after another, messages and errors attached to the
// result they belong to. A statement text is a list of results separated by
// ";" (blanks around them ignored):
//
//   rows N           a result set of one INTEGER column "n" with the rows 1..N
//   text S           a result set of one VARCHAR column with the one row S
//   count            a result without columns (an INSERT, an UPDATE)
//   print S          a result without columns that carries the message S
//                    (SQLSTATE 01000, native 0: SQL_SUCCESS_WITH_INFO)
//   error N S        a failing statement: SQLSTATE 42000, native N, message S
//   stuck            from here SQLMoreResults fails for ever with one message
//   row a|b|c        a result set of VARCHAR columns with one row; NULL is a null
//   table a|b/c|d    a result set with a row per '/'-separated part; a column
//                    whose first cell is a whole number is INTEGER, else VARCHAR
//
// With "Answers=<file>" in the connection string the driver plays a server
// instead: each line of the file is a statement, a tab and the results it
// gives in the language above. A line "prefix:<text>" answers every statement
// that starts with <text> (the first such line that fits), a line "*" every
// other statement; without one, any other statement fails with native error
// 99999 naming it.
//
// Connecting succeeds unless the connection string contains "Fail=1"; then
// the driver's message quotes the whole connection string (as careless
// drivers do). "Dbms=<name>" and "DbmsVersion=<version>" are what
// SQLGetInfo answers for SQL_DBMS_NAME and SQL_DBMS_VER. "Probe=<file>" makes
// the driver write, when it connects, the connection string it was given up
// to the password, what getenv says of DBUPDATE_PASSWORD and the process's
// environment as /proc/self/environ shows it, one entry a line: what a test
// of the host needs to see from inside its process. ANSI entry points only:
// unixODBC converts wide calls.
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Diag {
  std::string state;
  SQLINTEGER native;
  std::string message;
};

struct Result {
  enum Kind { Rows, Text, Count, Print, Error, Stuck, Row, Table } kind = Count;
  long rows = 0;
  std::string text;
  std::vector<std::string> cells;               // Row: the one row
  std::vector<std::vector<std::string>> table;  // Table: the rows
  std::vector<bool> numeric;                    // Table: INTEGER columns
  SQLINTEGER native = 0;
};

struct Object {
  std::vector<Diag> diags;
};
struct Env : Object {};
struct Dbc : Object {
  bool connected = false;
  std::map<std::string, std::string> answers;
  std::vector<std::pair<std::string, std::string>> prefixAnswers;
  std::string otherAnswer;
  bool answerOthers = false;
  bool answering = false;
  std::string dbmsName, dbmsVersion;
};
struct Stmt : Object {
  Dbc* dbc = nullptr;
  std::vector<Result> results;
  std::size_t current = 0;
  long row = 0;  // rows fetched of the current result
  bool stuck = false;
};

std::string trim(const std::string& s) {
  const auto b = s.find_first_not_of(' ');
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::size_t from = 0;
  for (;;) {
    const auto at = text.find(separator, from);
    parts.push_back(text.substr(from, at == std::string::npos ? std::string::npos : at - from));
    if (at == std::string::npos) break;
    from = at + 1;
  }
  return parts;
}

// The value of key=value in a connection string, up to the next ';'.
std::string attribute(const std::string& text, const std::string& key) {
  const auto at = text.find(key + "=");
  if (at == std::string::npos) return {};
  const auto begin = at + key.size() + 1;
  const auto end = text.find(';', begin);
  return text.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
}

std::vector<Result> parse(const std::string& sql) {
  std::vector<Result> out;
  std::size_t pos = 0;
  while (pos <= sql.size()) {
    auto end = sql.find(';', pos);
    if (end == std::string::npos) end = sql.size();
    const std::string part = trim(sql.substr(pos, end - pos));
    pos = end + 1;
    if (part.empty()) continue;
    const auto space = part.find(' ');
    const std::string word = part.substr(0, space);
    const std::string rest = space == std::string::npos ? "" : part.substr(space + 1);
    Result r;
    r.kind = Result::Count;
    if (word == "rows") {
      r.kind = Result::Rows;
      r.rows = std::stol(rest);
    } else if (word == "text") {
      r.kind = Result::Text;
      r.text = rest;
    } else if (word == "print") {
      r.kind = Result::Print;
      r.text = rest;
    } else if (word == "error") {
      r.kind = Result::Error;
      const auto blank = rest.find(' ');
      r.native = std::stoi(rest.substr(0, blank));
      r.text = rest.substr(blank + 1);
    } else if (word == "stuck") {
      r.kind = Result::Stuck;
    } else if (word == "row") {
      r.kind = Result::Row;
      r.cells = split(rest, '|');
    } else if (word == "table") {
      r.kind = Result::Table;
      for (const auto& row : split(rest, '/')) r.table.push_back(split(row, '|'));
      for (const auto& cell : r.table.front())
        r.numeric.push_back(!cell.empty() && cell.find_first_not_of("-0123456789") == std::string::npos);
    }
    out.push_back(r);
  }
  return out;
}

// The return code of the result the statement now stands on, diagnostics set.
SQLRETURN enter(Stmt* s) {
  s->diags.clear();
  s->row = 0;
  if (s->current >= s->results.size()) return SQL_NO_DATA;
  const Result& r = s->results[s->current];
  switch (r.kind) {
    case Result::Print:
      s->diags.push_back({"01000", 0, r.text});
      return SQL_SUCCESS_WITH_INFO;
    case Result::Error:
      s->diags.push_back({"42000", r.native, r.text});
      return SQL_ERROR;
    case Result::Stuck:
      s->stuck = true;
      s->diags.push_back({"HY000", 7, "stuck"});
      return SQL_ERROR;
    default: return SQL_SUCCESS;
  }
}

void copyOut(const std::string& text, SQLCHAR* buffer, SQLSMALLINT size, SQLSMALLINT* length) {
  if (length) *length = static_cast<SQLSMALLINT>(text.size());
  if (buffer && size > 0) {
    const auto n = std::min<std::size_t>(text.size(), static_cast<std::size_t>(size - 1));
    std::memcpy(buffer, text.data(), n);
    buffer[n] = 0;
  }
}

}  // namespace

extern "C" {

SQLRETURN SQL_API SQLAllocHandle(SQLSMALLINT type, SQLHANDLE input, SQLHANDLE* out) {
  switch (type) {
    case SQL_HANDLE_ENV: *out = new Env; return SQL_SUCCESS;
    case SQL_HANDLE_DBC: *out = new Dbc; return SQL_SUCCESS;
    case SQL_HANDLE_STMT: {
      auto* s = new Stmt;
      s->dbc = static_cast<Dbc*>(input);
      *out = s;
      return SQL_SUCCESS;
    }
    default: return SQL_ERROR;
  }
}

SQLRETURN SQL_API SQLFreeHandle(SQLSMALLINT type, SQLHANDLE handle) {
  switch (type) {
    case SQL_HANDLE_ENV: delete static_cast<Env*>(handle); return SQL_SUCCESS;
    case SQL_HANDLE_DBC: delete static_cast<Dbc*>(handle); return SQL_SUCCESS;
    case SQL_HANDLE_STMT: delete static_cast<Stmt*>(handle); return SQL_SUCCESS;
    default: return SQL_ERROR;
  }
}

SQLRETURN SQL_API SQLFreeStmt(SQLHSTMT handle, SQLUSMALLINT) {
  auto* s = static_cast<Stmt*>(handle);
  s->results.clear();
  s->current = 0;
  return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLCloseCursor(SQLHSTMT handle) { return SQLFreeStmt(handle, SQL_CLOSE); }
SQLRETURN SQL_API SQLCancel(SQLHSTMT) { return SQL_SUCCESS; }

SQLRETURN SQL_API SQLSetEnvAttr(SQLHENV, SQLINTEGER, SQLPOINTER, SQLINTEGER) { return SQL_SUCCESS; }
SQLRETURN SQL_API SQLGetEnvAttr(SQLHENV, SQLINTEGER, SQLPOINTER value, SQLINTEGER, SQLINTEGER*) {
  if (value) *static_cast<SQLINTEGER*>(value) = SQL_OV_ODBC3;
  return SQL_SUCCESS;
}
SQLRETURN SQL_API SQLSetConnectAttr(SQLHDBC, SQLINTEGER, SQLPOINTER, SQLINTEGER) { return SQL_SUCCESS; }
SQLRETURN SQL_API SQLGetConnectAttr(SQLHDBC, SQLINTEGER, SQLPOINTER value, SQLINTEGER, SQLINTEGER*) {
  if (value) *static_cast<SQLUINTEGER*>(value) = 0;
  return SQL_SUCCESS;
}
SQLRETURN SQL_API SQLSetStmtAttr(SQLHSTMT, SQLINTEGER, SQLPOINTER, SQLINTEGER) { return SQL_SUCCESS; }
SQLRETURN SQL_API SQLGetStmtAttr(SQLHSTMT, SQLINTEGER, SQLPOINTER value, SQLINTEGER, SQLINTEGER*) {
  if (value) *static_cast<SQLPOINTER*>(value) = nullptr;
  return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLGetInfo(SQLHDBC handle, SQLUSMALLINT type, SQLPOINTER value, SQLSMALLINT size,
                             SQLSMALLINT* length) {
  std::string text;
  switch (type) {
    case SQL_DRIVER_ODBC_VER: text = "03.52"; break;
    case SQL_DRIVER_NAME: text = "fakeodbc"; break;
    case SQL_DBMS_NAME: text = static_cast<Dbc*>(handle)->dbmsName; break;
    case SQL_DBMS_VER: text = static_cast<Dbc*>(handle)->dbmsVersion; break;
    default:
      if (value && size >= static_cast<SQLSMALLINT>(sizeof(SQLUINTEGER)))
        *static_cast<SQLUINTEGER*>(value) = 0;
      if (length) *length = sizeof(SQLUINTEGER);
      return SQL_SUCCESS;
  }
  copyOut(text, static_cast<SQLCHAR*>(value), size, length);
  return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLDriverConnect(SQLHDBC handle, SQLHWND, SQLCHAR* in, SQLSMALLINT inLength,
                                   SQLCHAR* out, SQLSMALLINT outSize, SQLSMALLINT* outLength,
                                   SQLUSMALLINT) {
  auto* d = static_cast<Dbc*>(handle);
  const std::string text = inLength == SQL_NTS ? std::string(reinterpret_cast<char*>(in))
                                               : std::string(reinterpret_cast<char*>(in), static_cast<std::size_t>(inLength));
  d->diags.clear();
  if (text.find("Fail=1") != std::string::npos) {
    d->diags.push_back({"28000", 18456, "Login failed for '" + text + "'"});
    return SQL_ERROR;
  }
  if (const std::string answers = attribute(text, "Answers"); !answers.empty()) {
    std::ifstream file(answers);
    for (std::string line; std::getline(file, line);) {
      const auto tab = line.find('\t');
      if (tab == std::string::npos) continue;
      const std::string key = line.substr(0, tab), results = line.substr(tab + 1);
      if (key == "*") {
        d->otherAnswer = results;
        d->answerOthers = true;
      } else if (key.rfind("prefix:", 0) == 0) {
        d->prefixAnswers.emplace_back(key.substr(7), results);
      } else {
        d->answers.emplace(key, results);  // the first line for a statement answers it
      }
    }
    d->answering = true;
  }
  d->dbmsName = attribute(text, "Dbms");
  d->dbmsVersion = attribute(text, "DbmsVersion");
  if (const std::string probe = attribute(text, "Probe"); !probe.empty()) {
    std::ofstream out(probe);
    out << "connection=" << text.substr(0, text.find(";PWD=")) << "\n";
    const char* password = std::getenv("DBUPDATE_PASSWORD");
    out << "getenv=" << (password ? password : "(unset)") << "\n";
    std::ifstream processEnvironment("/proc/self/environ", std::ios::binary);
    for (std::string entry; std::getline(processEnvironment, entry, '\0');) out << "environ=" << entry << "\n";
  }
  copyOut(text, out, outSize, outLength);
  d->connected = true;
  return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLDisconnect(SQLHDBC handle) {
  static_cast<Dbc*>(handle)->connected = false;
  return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLExecDirect(SQLHSTMT handle, SQLCHAR* text, SQLINTEGER length) {
  auto* s = static_cast<Stmt*>(handle);
  const std::string sql = length == SQL_NTS ? std::string(reinterpret_cast<char*>(text))
                                            : std::string(reinterpret_cast<char*>(text), static_cast<std::size_t>(length));
  if (s->dbc && s->dbc->answering) {
    const Dbc& d = *s->dbc;
    const std::string* results = nullptr;
    if (const auto answer = d.answers.find(sql); answer != d.answers.end()) results = &answer->second;
    for (const auto& [prefix, answer] : d.prefixAnswers)
      if (!results && sql.rfind(prefix, 0) == 0) results = &answer;
    if (!results && d.answerOthers) results = &d.otherAnswer;
    s->results = results ? parse(*results) : parse("error 99999 unexpected statement: " + sql);
  } else {
    s->results = parse(sql);
  }
  s->current = 0;
  s->stuck = false;
  return enter(s);
}

SQLRETURN SQL_API SQLMoreResults(SQLHSTMT handle) {
  auto* s = static_cast<Stmt*>(handle);
  if (s->stuck) return enter(s);
  if (s->current < s->results.size()) ++s->current;
  return enter(s);
}

SQLRETURN SQL_API SQLNumResultCols(SQLHSTMT handle, SQLSMALLINT* count) {
  auto* s = static_cast<Stmt*>(handle);
  *count = 0;
  if (s->current < s->results.size()) {
    const auto kind = s->results[s->current].kind;
    if (kind == Result::Rows || kind == Result::Text) *count = 1;
    if (kind == Result::Row) *count = static_cast<SQLSMALLINT>(s->results[s->current].cells.size());
    if (kind == Result::Table) *count = static_cast<SQLSMALLINT>(s->results[s->current].numeric.size());
  }
  return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLRowCount(SQLHSTMT, SQLLEN* count) {
  *count = 1;
  return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLDescribeCol(SQLHSTMT handle, SQLUSMALLINT column, SQLCHAR* name, SQLSMALLINT size,
                                 SQLSMALLINT* length, SQLSMALLINT* type, SQLULEN* columnSize,
                                 SQLSMALLINT* digits, SQLSMALLINT* nullable) {
  auto* s = static_cast<Stmt*>(handle);
  const Result& r = s->results[s->current];
  const bool text = r.kind == Result::Table ? !r.numeric.at(static_cast<std::size_t>(column - 1))
                                            : r.kind != Result::Rows;
  copyOut(text ? "t" : "n", name, size, length);
  if (type) *type = text ? SQL_VARCHAR : SQL_INTEGER;
  if (columnSize) *columnSize = text ? 200 : 10;
  if (digits) *digits = 0;
  if (nullable) *nullable = SQL_NULLABLE;
  return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLColAttribute(SQLHSTMT, SQLUSMALLINT, SQLUSMALLINT, SQLPOINTER, SQLSMALLINT,
                                  SQLSMALLINT*, SQLLEN* numeric) {
  if (numeric) *numeric = 0;
  return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLFetch(SQLHSTMT handle) {
  auto* s = static_cast<Stmt*>(handle);
  if (s->current >= s->results.size()) return SQL_NO_DATA;
  const Result& r = s->results[s->current];
  const long total = r.kind == Result::Rows    ? r.rows
                     : r.kind == Result::Table ? static_cast<long>(r.table.size())
                     : (r.kind == Result::Text || r.kind == Result::Row) ? 1
                                                                         : 0;
  if (s->row >= total) return SQL_NO_DATA;
  ++s->row;
  return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLGetData(SQLHSTMT handle, SQLUSMALLINT column, SQLSMALLINT type, SQLPOINTER value,
                             SQLLEN size, SQLLEN* indicator) {
  auto* s = static_cast<Stmt*>(handle);
  const Result& r = s->results[s->current];
  const std::string text =
      r.kind == Result::Text    ? r.text
      : r.kind == Result::Row   ? r.cells.at(static_cast<std::size_t>(column - 1))
      : r.kind == Result::Table ? r.table.at(static_cast<std::size_t>(s->row - 1)).at(static_cast<std::size_t>(column - 1))
                                : std::to_string(s->row);
  if ((r.kind == Result::Row || r.kind == Result::Table) && text == "NULL") {
    if (indicator) *indicator = SQL_NULL_DATA;
    return SQL_SUCCESS;
  }
  switch (type) {
    case SQL_C_SBIGINT:
      *static_cast<SQLBIGINT*>(value) = std::stoll(text);
      if (indicator) *indicator = sizeof(SQLBIGINT);
      return SQL_SUCCESS;
    case SQL_C_LONG:
    case SQL_C_SLONG:
      *static_cast<SQLINTEGER*>(value) = std::stoi(text);
      if (indicator) *indicator = sizeof(SQLINTEGER);
      return SQL_SUCCESS;
    case SQL_C_CHAR:
    case SQL_C_DEFAULT:
      copyOut(text, static_cast<SQLCHAR*>(value), static_cast<SQLSMALLINT>(std::min<SQLLEN>(size, 32767)), nullptr);
      if (indicator) *indicator = static_cast<SQLLEN>(text.size());
      return SQL_SUCCESS;
    case SQL_C_WCHAR: {  // ASCII texts only
      auto* out = static_cast<SQLWCHAR*>(value);
      const auto room = static_cast<std::size_t>(size) / sizeof(SQLWCHAR);
      const std::size_t n = room == 0 ? 0 : std::min(text.size(), room - 1);
      for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<SQLWCHAR>(text[i]);
      if (room) out[n] = 0;
      if (indicator) *indicator = static_cast<SQLLEN>(text.size() * sizeof(SQLWCHAR));
      return SQL_SUCCESS;
    }
    default:
      s->diags = {{"07006", 0, "restricted data type"}};
      return SQL_ERROR;
  }
}

SQLRETURN SQL_API SQLGetDiagRec(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT record,
                                SQLCHAR* state, SQLINTEGER* native, SQLCHAR* message,
                                SQLSMALLINT size, SQLSMALLINT* length) {
  const Object* o = type == SQL_HANDLE_ENV   ? static_cast<Object*>(static_cast<Env*>(handle))
                    : type == SQL_HANDLE_DBC ? static_cast<Object*>(static_cast<Dbc*>(handle))
                                             : static_cast<Object*>(static_cast<Stmt*>(handle));
  if (record < 1 || static_cast<std::size_t>(record) > o->diags.size()) return SQL_NO_DATA;
  const Diag& d = o->diags[static_cast<std::size_t>(record - 1)];
  if (state) copyOut(d.state, state, 6, nullptr);
  if (native) *native = d.native;
  copyOut("[fakeodbc]" + d.message, message, size, length);
  return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLGetDiagField(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT record,
                                  SQLSMALLINT field, SQLPOINTER value, SQLSMALLINT, SQLSMALLINT*) {
  const Object* o = type == SQL_HANDLE_ENV   ? static_cast<Object*>(static_cast<Env*>(handle))
                    : type == SQL_HANDLE_DBC ? static_cast<Object*>(static_cast<Dbc*>(handle))
                                             : static_cast<Object*>(static_cast<Stmt*>(handle));
  if (record == 0 && field == SQL_DIAG_NUMBER) {
    *static_cast<SQLINTEGER*>(value) = static_cast<SQLINTEGER>(o->diags.size());
    return SQL_SUCCESS;
  }
  return SQL_NO_DATA;
}

}  // extern "C"
