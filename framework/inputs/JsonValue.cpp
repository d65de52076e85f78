#include "framework/inputs/JsonValue.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <unordered_set>

#include "automation/Text.h"

namespace framework {

class JsonParser {
 public:
  JsonParser(std::string_view text, const JsonLimits& limits) : text_(text), limits_(limits) {}

  JsonValue document() {
    skipSpace();
    JsonValue v = value(0);
    skipSpace();
    if (pos_ != text_.size()) fail("unexpected text after the JSON value");
    return v;
  }

 private:
  [[noreturn]] void fail(const std::string& message) const { throw JsonError(here(), message); }

  JsonPosition here() const { return position(pos_); }

  // Positions are asked for in ascending order; each is found from the last
  // one, so reading a document costs time linear in its size.
  JsonPosition position(std::size_t offset) const {
    offset = std::min(offset, text_.size());
    if (offset < mark_.offset) mark_ = Mark{};
    // Columns count characters, not bytes.
    for (std::size_t i = mark_.offset; i < offset; ++i) {
      if (text_[i] == '\n') {
        ++mark_.position.line;
        mark_.position.column = 1;
      } else if ((static_cast<unsigned char>(text_[i]) & 0xC0) != 0x80) {
        ++mark_.position.column;
      }
    }
    mark_.offset = offset;
    return mark_.position;
  }

  // A character of the input for a message: never the raw byte.
  std::string characterAt(std::size_t pos) const {
    const std::size_t length = automation::utf8SequenceLength(text_, pos);
    return automation::quotedForMessage(text_.substr(pos, length == 0 ? 1 : length));
  }

  void skipSpace() {
    while (pos_ < text_.size() &&
           (text_[pos_] == ' ' || text_[pos_] == '\t' || text_[pos_] == '\n' || text_[pos_] == '\r'))
      ++pos_;
  }

  bool consume(std::string_view word) {
    if (text_.substr(pos_, word.size()) != word) return false;
    pos_ += word.size();
    return true;
  }

  JsonValue value(std::size_t depth) {
    if (pos_ >= text_.size()) fail("unexpected end of file, a value was expected");
    if (++values_ > limits_.maxValues) fail("the document holds more than " + std::to_string(limits_.maxValues) + " values");
    JsonValue v;
    v.position_ = here();
    const char c = text_[pos_];
    if ((c == '{' || c == '[') && depth >= limits_.maxDepth)
      fail("arrays and objects are nested more than " + std::to_string(limits_.maxDepth) + " deep");
    if (c == '{') {
      objectBody(v, depth);
    } else if (c == '[') {
      arrayBody(v, depth);
    } else if (c == '"') {
      v.kind_ = JsonValue::Kind::String;
      v.content_ = string();
    } else if (c == '-' || (c >= '0' && c <= '9')) {
      number(v);
    } else if (consume("true")) {
      v.kind_ = JsonValue::Kind::Boolean;
      v.boolean_ = true;
    } else if (consume("false")) {
      v.kind_ = JsonValue::Kind::Boolean;
    } else if (consume("null")) {
      v.kind_ = JsonValue::Kind::Null;
    } else {
      fail("unexpected character " + characterAt(pos_));
    }
    return v;
  }

  // The names an object holds so far. A few are compared one by one; from
  // kIndexed on they are kept as indexes into the members in a hash set, so
  // a large object is checked for duplicates in constant time per name.
  class MemberNames {
   public:
    explicit MemberNames(const JsonValue::Members& members)
        : members_(members), names_(0, Hash{&members}, Equal{&members}) {}
    bool contains(std::string_view name) const {
      if (names_.empty())
        return std::any_of(members_.begin(), members_.end(), [&](const auto& m) { return m.first == name; });
      return names_.find(name) != names_.end();
    }
    // After the member at index has been added.
    void add(std::size_t index) {
      if (!names_.empty()) {
        names_.insert(index);
      } else if (members_.size() >= kIndexed) {
        for (std::size_t i = 0; i < members_.size(); ++i) names_.insert(i);
      }
    }

   private:
    static constexpr std::size_t kIndexed = 8;
    using Members = JsonValue::Members;
    struct Hash {
      using is_transparent = void;
      const Members* members;
      std::size_t operator()(std::string_view name) const { return std::hash<std::string_view>()(name); }
      std::size_t operator()(std::size_t index) const { return (*this)(std::string_view((*members)[index].first)); }
    };
    struct Equal {
      using is_transparent = void;
      const Members* members;
      std::string_view name(std::string_view n) const { return n; }
      std::string_view name(std::size_t index) const { return (*members)[index].first; }
      template <class A, class B>
      bool operator()(const A& a, const B& b) const { return name(a) == name(b); }
    };
    const Members& members_;
    std::unordered_set<std::size_t, Hash, Equal> names_;
  };

  void objectBody(JsonValue& v, std::size_t depth) {
    v.kind_ = JsonValue::Kind::Object;
    ++pos_;
    skipSpace();
    if (consume("}")) return;
    auto& object = *v.content_.emplace<std::unique_ptr<JsonValue::Object>>(std::make_unique<JsonValue::Object>());
    MemberNames names(object.members);
    for (;;) {
      skipSpace();
      if (pos_ >= text_.size() || text_[pos_] != '"') fail("a member name in double quotes was expected");
      const JsonPosition keyPosition = here();
      std::string key = string();
      if (names.contains(key)) throw JsonError(keyPosition, "duplicate key " + automation::quotedForMessage(key));
      skipSpace();
      if (!consume(":")) fail("':' was expected after the member name");
      skipSpace();
      object.members.emplace_back(std::move(key), value(depth + 1));
      object.keyPositions.push_back(keyPosition);
      names.add(object.members.size() - 1);
      skipSpace();
      if (consume(",")) continue;
      if (consume("}")) return;
      fail("',' or '}' was expected");
    }
  }

  void arrayBody(JsonValue& v, std::size_t depth) {
    v.kind_ = JsonValue::Kind::Array;
    ++pos_;
    skipSpace();
    if (consume("]")) return;
    auto& items = v.content_.emplace<std::vector<JsonValue>>();
    for (;;) {
      skipSpace();
      items.push_back(value(depth + 1));
      skipSpace();
      if (consume(",")) continue;
      if (consume("]")) return;
      fail("',' or ']' was expected");
    }
  }

  void number(JsonValue& v) {
    const std::size_t start = pos_;
    if (text_[pos_] == '-') ++pos_;
    auto digits = [&] {
      const std::size_t from = pos_;
      while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') ++pos_;
      return pos_ - from;
    };
    if (pos_ < text_.size() && text_[pos_] == '0') {
      ++pos_;
    } else if (digits() == 0) {
      fail("a digit was expected");
    }
    if (pos_ < text_.size() && text_[pos_] == '.') {
      ++pos_;
      if (digits() == 0) fail("a digit was expected after '.'");
    }
    if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
      ++pos_;
      if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
      if (digits() == 0) fail("a digit was expected in the exponent");
    }
    v.kind_ = JsonValue::Kind::Number;
    const std::string& written = v.content_.emplace<std::string>(text_.substr(start, pos_ - start));
    v.number_ = std::strtod(written.c_str(), nullptr);
  }

  unsigned hex4() {
    if (pos_ + 4 > text_.size()) fail("four hexadecimal digits were expected");
    unsigned value = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = text_[pos_++];
      value <<= 4;
      if (c >= '0' && c <= '9') value |= static_cast<unsigned>(c - '0');
      else if (c >= 'a' && c <= 'f') value |= static_cast<unsigned>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') value |= static_cast<unsigned>(c - 'A' + 10);
      else fail("a hexadecimal digit was expected");
    }
    return value;
  }


  std::string string() {
    const std::size_t start = pos_;
    ++pos_;  // opening quote
    std::string out;
    for (;;) {
      // Copy the run of plain ASCII up to the next character that needs a look.
      std::size_t run = pos_;
      while (run < text_.size()) {
        const auto b = static_cast<unsigned char>(text_[run]);
        if (b == '"' || b == '\\' || b < 0x20 || b >= 0x80) break;
        ++run;
      }
      out.append(text_.substr(pos_, run - pos_));
      pos_ = run;
      if (out.size() > limits_.maxStringBytes)
        throw JsonError(position(start), "a string longer than " + std::to_string(limits_.maxStringBytes) + " bytes");
      if (pos_ >= text_.size()) fail("unterminated string");
      const char c = text_[pos_];
      if (c == '"') {
        ++pos_;
        return out;
      }
      if (static_cast<unsigned char>(c) < 0x20) fail("control character in string");
      if (static_cast<unsigned char>(c) >= 0x80) {
        const std::size_t length = automation::utf8SequenceLength(text_, pos_);
        if (length == 0) fail("invalid UTF-8 byte " + characterAt(pos_) + " in string");
        out.append(text_.substr(pos_, length));
        pos_ += length;
        continue;
      }
      ++pos_;
      if (pos_ >= text_.size()) fail("unterminated string");
      const char e = text_[pos_++];
      switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          unsigned cp = hex4();
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (!consume("\\u")) fail("a low surrogate was expected");
            const unsigned low = hex4();
            if (low < 0xDC00 || low > 0xDFFF) fail("a low surrogate was expected");
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
            fail("unpaired low surrogate");
          }
          automation::appendUtf8(out, cp);
          break;
        }
        default: fail("invalid escape " + automation::quotedForMessage(std::string("\\") + e));
      }
    }
  }

  struct Mark {
    std::size_t offset = 0;
    JsonPosition position;
  };

  std::string_view text_;
  JsonLimits limits_;
  std::size_t pos_ = 0;
  std::size_t values_ = 0;
  mutable Mark mark_;  // the last position computed
};

JsonValue JsonValue::parse(std::string_view text, const JsonLimits& limits) {
  return JsonParser(text, limits).document();
}

std::string_view JsonValue::kindName(Kind kind) {
  switch (kind) {
    case Kind::Null: return "null";
    case Kind::Boolean: return "a boolean";
    case Kind::Number: return "a number";
    case Kind::String: return "a string";
    case Kind::Array: return "an array";
    case Kind::Object: return "an object";
  }
  return "?";
}

namespace {
[[noreturn]] void wrongKind(const JsonValue& v, JsonValue::Kind wanted) {
  throw JsonError(v.position(), std::string(JsonValue::kindName(wanted)) + " was expected, found " +
                                    std::string(JsonValue::kindName(v.kind())));
}
}  // namespace

bool JsonValue::asBool() const {
  if (kind_ != Kind::Boolean) wrongKind(*this, Kind::Boolean);
  return boolean_;
}

double JsonValue::asNumber() const {
  if (kind_ != Kind::Number) wrongKind(*this, Kind::Number);
  return number_;
}

std::int64_t JsonValue::asInteger() const {
  const double d = asNumber();
  if (std::floor(d) != d || std::fabs(d) > 9007199254740992.0)
    throw JsonError(position_, "a whole number was expected, found " + numberText());
  return static_cast<std::int64_t>(d);
}

const std::string& JsonValue::asString() const {
  if (kind_ != Kind::String) wrongKind(*this, Kind::String);
  return std::get<std::string>(content_);
}

const std::string& JsonValue::numberText() const {
  static const std::string none;
  const auto* text = kind_ == Kind::Number ? std::get_if<std::string>(&content_) : nullptr;
  return text ? *text : none;
}

const std::vector<JsonValue>& JsonValue::asArray() const {
  static const std::vector<JsonValue> empty;
  if (kind_ != Kind::Array) wrongKind(*this, Kind::Array);
  const auto* items = std::get_if<std::vector<JsonValue>>(&content_);
  return items ? *items : empty;
}

const std::vector<std::pair<std::string, JsonValue>>& JsonValue::asObject() const {
  static const Members empty;
  if (kind_ != Kind::Object) wrongKind(*this, Kind::Object);
  const auto* object = std::get_if<std::unique_ptr<Object>>(&content_);
  return object && *object ? (*object)->members : empty;
}

JsonPosition JsonValue::keyPositionAt(std::size_t index) const {
  if (index >= asObject().size()) throw std::out_of_range("no member " + std::to_string(index));
  return std::get<std::unique_ptr<Object>>(content_)->keyPositions[index];
}

JsonPosition JsonValue::keyPosition(std::string_view key) const {
  const auto& members = asObject();
  for (std::size_t i = 0; i < members.size(); ++i)
    if (members[i].first == key) return keyPositionAt(i);
  return position_;
}

const JsonValue* JsonValue::find(std::string_view key) const {
  for (const auto& [k, v] : asObject())
    if (k == key) return &v;
  return nullptr;
}

}  // namespace framework
