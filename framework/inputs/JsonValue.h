// JsonValue: a JSON document that remembers where each value stood, so that a
// scenario file's errors can name line and column. Strict RFC 8259 input,
// UTF-8; object members keep their order; duplicate keys are an error.
// Reading takes time linear in the text, and JsonLimits bound what a text can
// make the reader build.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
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

// What a document may hold; beyond any of these it is refused at the place
// where the limit is passed.
struct JsonLimits {
  std::size_t maxDepth = 64;              // arrays and objects inside one another
  std::size_t maxStringBytes = 1 << 20;   // of one string (a name or a value), in UTF-8
  std::size_t maxValues = 1'000'000;      // values in the document, every member and item counted
};

class JsonValue {
 public:
  enum class Kind : std::uint8_t { Null, Boolean, Number, String, Array, Object };

  static JsonValue parse(std::string_view text, const JsonLimits& limits = {});  // raises JsonError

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
  const std::string& numberText() const;

  const JsonValue* find(std::string_view key) const;
  // Where the member's name stands (the object's position when it has no such member).
  JsonPosition keyPosition(std::string_view key) const;
  // Where the name of the index-th member stands.
  JsonPosition keyPositionAt(std::size_t index) const;

 private:
  friend class JsonParser;
  using Members = std::vector<std::pair<std::string, JsonValue>>;
  struct Object {
    Members members;
    std::vector<JsonPosition> keyPositions;  // parallel to members
  };
  // A document holds one of these per value: what only some kinds need
  // shares one place, and an object's members lie apart (nullptr: none).
  Kind kind_ = Kind::Null;
  bool boolean_ = false;
  JsonPosition position_;
  double number_ = 0;
  std::variant<std::string, std::vector<JsonValue>, std::unique_ptr<Object>> content_;  // text: a string, or a number as written
};

}  // namespace framework
