// JsonValue: a JSON document that remembers where each value stood, so that a
// scenario file's errors can name line and column. Strict RFC 8259 input,
// UTF-8; object members keep their order; duplicate keys are an error.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace framework {

struct JsonPosition {
  int line = 1;
  int column = 1;
};

// A syntax or content error at a position of a file.
class JsonError : public std::runtime_error {
 public:
  JsonError(JsonPosition position, const std::string& message)
      : std::runtime_error(message), position_(position) {}
  JsonPosition position() const { return position_; }

 private:
  JsonPosition position_;
};

class JsonValue {
 public:
  enum class Kind { Null, Boolean, Number, String, Array, Object };

  static JsonValue parse(std::string_view text);  // raises JsonError

  Kind kind() const { return kind_; }
  JsonPosition position() const { return position_; }
  static std::string_view kindName(Kind kind);

  bool isNull() const { return kind_ == Kind::Null; }
  // Typed access; raises JsonError at this value's position when the kind differs.
  bool asBool() const;
  double asNumber() const;
  std::int64_t asInteger() const;  // a number without fraction
  const std::string& asString() const;
  const std::vector<JsonValue>& asArray() const;
  const std::vector<std::pair<std::string, JsonValue>>& asObject() const;
  // Raw text of a number as written, for exact integers.
  const std::string& numberText() const { return text_; }

  const JsonValue* find(std::string_view key) const;
  // Where the member's name stands (the object's position when it has no such member).
  JsonPosition keyPosition(std::string_view key) const;

 private:
  friend class JsonParser;
  Kind kind_ = Kind::Null;
  JsonPosition position_;
  bool boolean_ = false;
  double number_ = 0;
  std::string text_;  // string value, or number as written
  std::vector<JsonValue> array_;
  std::vector<std::pair<std::string, JsonValue>> object_;
  std::vector<JsonPosition> keyPositions_;  // parallel to object_
};

}  // namespace framework
