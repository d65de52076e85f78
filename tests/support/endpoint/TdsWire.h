// TdsWire: the bytes of SQL Server's wire protocol (TDS 7.4) as far as the
// scripted endpoint speaks it: packets, the values of a result set and the
// tokens of a server's answer. Integers go little-endian unless a name says
// otherwise; texts go as UTF-16LE. Reading past the end raises ProtocolError,
// so a client's malformed message ends its connection and nothing else.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "automation/Variant.h"

namespace endpoint {

struct ProtocolError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Packet types of the header's first byte.
namespace packet {
inline constexpr std::uint8_t kSqlBatch = 0x01;
inline constexpr std::uint8_t kRpc = 0x03;
inline constexpr std::uint8_t kTabularResult = 0x04;
inline constexpr std::uint8_t kAttention = 0x06;
inline constexpr std::uint8_t kTransactionManager = 0x0E;
inline constexpr std::uint8_t kLogin7 = 0x10;
inline constexpr std::uint8_t kPreLogin = 0x12;
inline constexpr std::size_t kHeaderSize = 8;
inline constexpr std::uint8_t kEndOfMessage = 0x01;
}  // namespace packet

// DONE status bits.
namespace done {
inline constexpr std::uint16_t kFinal = 0x0000;
inline constexpr std::uint16_t kMore = 0x0001;
inline constexpr std::uint16_t kError = 0x0002;
inline constexpr std::uint16_t kCount = 0x0010;
inline constexpr std::uint16_t kAttention = 0x0020;
}  // namespace done

inline constexpr std::uint32_t kTds74 = 0x74000004;

// A column of a result set and how its values go on the wire.
struct Column {
  enum class Type { Int, BigInt, Bit, Float, NVarChar, NVarCharMax, DateTime, UniqueIdentifier };
  std::string name;
  Type type = Type::NVarChar;
};

// A server message: INFO (class 10 or less) or ERROR.
struct ServerMessage {
  std::int32_t number = 0;
  std::uint8_t state = 1;
  std::uint8_t severity = 0;  // the message's class
  std::string text;
  std::int32_t line = 1;
};

class ByteWriter {
 public:
  void u8(std::uint8_t v) { data_.push_back(v); }
  void u16(std::uint16_t v);
  void u32(std::uint32_t v);
  void u64(std::uint64_t v);
  void u16be(std::uint16_t v);
  void u32be(std::uint32_t v);
  void bytes(const void* data, std::size_t size);
  void utf16(std::string_view utf8);
  // B_VARCHAR (a byte of characters) and US_VARCHAR (two bytes); longer texts are cut.
  void bVarchar(std::string_view utf8);
  void usVarchar(std::string_view utf8);
  void patchU16(std::size_t at, std::uint16_t v);
  std::size_t size() const { return data_.size(); }
  const std::vector<std::uint8_t>& data() const { return data_; }
  std::vector<std::uint8_t> take() { return std::move(data_); }

 private:
  std::vector<std::uint8_t> data_;
};

class ByteReader {
 public:
  ByteReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  explicit ByteReader(const std::vector<std::uint8_t>& data) : ByteReader(data.data(), data.size()) {}
  std::uint8_t u8();
  std::uint16_t u16();
  std::uint32_t u32();
  std::uint16_t u16be();
  void skip(std::size_t n);
  void seek(std::size_t pos);
  std::size_t position() const { return pos_; }
  std::size_t remaining() const { return size_ - pos_; }
  // `characters` UTF-16LE code units at the current position, as UTF-8.
  std::string utf16(std::size_t characters);
  // The same at an absolute offset; the position stays.
  std::string utf16At(std::size_t offset, std::size_t characters) const;
  const std::uint8_t* at(std::size_t offset, std::size_t size) const;

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

// Tokens of a tabular result, written in order.
class TokenWriter {
 public:
  // Types 1 (database), 2 (language), 4 (packet size): new and old value as texts.
  void envChange(std::uint8_t type, std::string_view newValue, std::string_view oldValue);
  void sqlCollation();
  void message(const ServerMessage& m, std::string_view serverName);
  void loginAck(std::uint32_t tdsVersion);
  void featureExtAck();
  void columns(const std::vector<Column>& columns);
  // One row; a Null or Empty value goes as NULL. Raises ProtocolError for a
  // value its column cannot carry.
  void row(const std::vector<Column>& columns, const std::vector<automation::Variant>& values);
  void done(std::uint16_t status, std::uint16_t command, std::uint64_t count);
  // Bytes no server sends: a token type that does not exist.
  void garbage();

  std::vector<std::uint8_t> take() { return out_.take(); }
  std::size_t size() const { return out_.size(); }

 private:
  void value(const Column& column, const automation::Variant& v);
  ByteWriter out_;
};

// The message as packets of at most packetSize bytes, the last one marked.
std::vector<std::uint8_t> packets(std::uint8_t type, const std::vector<std::uint8_t>& payload,
                                  std::size_t packetSize);

// Days since 1900-01-01 and 1/300 s since midnight of a Date value.
void sqlDateTime(automation::OleDate date, std::int32_t& days, std::uint32_t& ticks);
// The 16 bytes of a uniqueidentifier in wire order from its text
// ("6F9619FF-8B86-D011-B42D-00C04FC964FF", braces allowed); false when it is none.
bool guidBytes(std::string_view text, std::uint8_t (&out)[16]);

}  // namespace endpoint
