#include "support/endpoint/TdsWire.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "automation/Text.h"

namespace endpoint {

using automation::Variant;
using automation::VarType;

namespace {

constexpr std::uint8_t kTokenColMetadata = 0x81;
constexpr std::uint8_t kTokenError = 0xAA;
constexpr std::uint8_t kTokenInfo = 0xAB;
constexpr std::uint8_t kTokenLoginAck = 0xAD;
constexpr std::uint8_t kTokenFeatureExtAck = 0xAE;
constexpr std::uint8_t kTokenRow = 0xD1;
constexpr std::uint8_t kTokenEnvChange = 0xE3;
constexpr std::uint8_t kTokenDone = 0xFD;

constexpr std::uint8_t kTypeGuid = 0x24;
constexpr std::uint8_t kTypeIntN = 0x26;
constexpr std::uint8_t kTypeBitN = 0x68;
constexpr std::uint8_t kTypeFloatN = 0x6D;
constexpr std::uint8_t kTypeDateTimeN = 0x6F;
constexpr std::uint8_t kTypeNVarChar = 0xE7;

constexpr std::uint16_t kNVarCharBytes = 8000;  // nvarchar(4000)
constexpr std::uint16_t kMaxLength = 0xFFFF;    // nvarchar(max), sent in chunks
constexpr std::uint64_t kPlpNull = 0xFFFFFFFFFFFFFFFFull;
constexpr std::size_t kPlpChunk = 8000;

// SQL_Latin1_General_CP1_CI_AS: LCID 0x0409, ignore case, kana and width; sort id 52.
constexpr std::uint8_t kCollation[5] = {0x09, 0x04, 0xD0, 0x00, 0x34};

// Days from 1970-01-01 of a civil date (proleptic Gregorian).
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// --- ByteWriter -----------------------------------------------------------------

void ByteWriter::u16(std::uint16_t v) {
  u8(static_cast<std::uint8_t>(v));
  u8(static_cast<std::uint8_t>(v >> 8));
}

void ByteWriter::u32(std::uint32_t v) {
  u16(static_cast<std::uint16_t>(v));
  u16(static_cast<std::uint16_t>(v >> 16));
}

void ByteWriter::u64(std::uint64_t v) {
  u32(static_cast<std::uint32_t>(v));
  u32(static_cast<std::uint32_t>(v >> 32));
}

void ByteWriter::u16be(std::uint16_t v) {
  u8(static_cast<std::uint8_t>(v >> 8));
  u8(static_cast<std::uint8_t>(v));
}

void ByteWriter::u32be(std::uint32_t v) {
  u16be(static_cast<std::uint16_t>(v >> 16));
  u16be(static_cast<std::uint16_t>(v));
}

void ByteWriter::bytes(const void* data, std::size_t size) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  data_.insert(data_.end(), p, p + size);
}

void ByteWriter::utf16(std::string_view utf8) {
  for (char16_t c : automation::toUtf16(utf8)) u16(static_cast<std::uint16_t>(c));
}

void ByteWriter::bVarchar(std::string_view utf8) {
  std::u16string text = automation::toUtf16(utf8);
  if (text.size() > 255) text.resize(255);
  u8(static_cast<std::uint8_t>(text.size()));
  for (char16_t c : text) u16(static_cast<std::uint16_t>(c));
}

void ByteWriter::usVarchar(std::string_view utf8) {
  std::u16string text = automation::toUtf16(utf8);
  if (text.size() > 65535) text.resize(65535);
  u16(static_cast<std::uint16_t>(text.size()));
  for (char16_t c : text) u16(static_cast<std::uint16_t>(c));
}

void ByteWriter::patchU16(std::size_t at, std::uint16_t v) {
  data_.at(at) = static_cast<std::uint8_t>(v);
  data_.at(at + 1) = static_cast<std::uint8_t>(v >> 8);
}

// --- ByteReader -----------------------------------------------------------------

const std::uint8_t* ByteReader::at(std::size_t offset, std::size_t size) const {
  if (offset > size_ || size > size_ - offset) throw ProtocolError("message too short");
  return data_ + offset;
}

std::uint8_t ByteReader::u8() {
  const std::uint8_t v = *at(pos_, 1);
  ++pos_;
  return v;
}

std::uint16_t ByteReader::u16() {
  const std::uint8_t* p = at(pos_, 2);
  pos_ += 2;
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

std::uint32_t ByteReader::u32() {
  const std::uint32_t low = u16();
  return low | (static_cast<std::uint32_t>(u16()) << 16);
}

std::uint16_t ByteReader::u16be() {
  const std::uint8_t* p = at(pos_, 2);
  pos_ += 2;
  return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}

void ByteReader::skip(std::size_t n) {
  at(pos_, n);
  pos_ += n;
}

void ByteReader::seek(std::size_t pos) {
  at(pos, 0);
  pos_ = pos;
}

std::string ByteReader::utf16(std::size_t characters) {
  std::string text = utf16At(pos_, characters);
  pos_ += characters * 2;
  return text;
}

std::string ByteReader::utf16At(std::size_t offset, std::size_t characters) const {
  if (characters > size_ / 2) throw ProtocolError("text longer than the message");
  const std::uint8_t* p = at(offset, characters * 2);
  std::u16string text(characters, u'\0');
  for (std::size_t i = 0; i < characters; ++i)
    text[i] = static_cast<char16_t>(p[2 * i] | (p[2 * i + 1] << 8));
  return automation::fromUtf16(text);
}

// --- tokens ---------------------------------------------------------------------

void TokenWriter::envChange(std::uint8_t type, std::string_view newValue, std::string_view oldValue) {
  out_.u8(kTokenEnvChange);
  const std::size_t length = out_.size();
  out_.u16(0);
  out_.u8(type);
  out_.bVarchar(newValue);
  out_.bVarchar(oldValue);
  out_.patchU16(length, static_cast<std::uint16_t>(out_.size() - length - 2));
}

void TokenWriter::sqlCollation() {
  out_.u8(kTokenEnvChange);
  out_.u16(1 + 1 + sizeof kCollation + 1);
  out_.u8(7);
  out_.u8(sizeof kCollation);
  out_.bytes(kCollation, sizeof kCollation);
  out_.u8(0);
}

void TokenWriter::message(const ServerMessage& m, std::string_view serverName) {
  out_.u8(m.severity > 10 ? kTokenError : kTokenInfo);
  const std::size_t length = out_.size();
  out_.u16(0);
  out_.u32(static_cast<std::uint32_t>(m.number));
  out_.u8(m.state);
  out_.u8(m.severity);
  out_.usVarchar(m.text);
  out_.bVarchar(serverName);
  out_.bVarchar("");
  out_.u32(static_cast<std::uint32_t>(m.line));
  out_.patchU16(length, static_cast<std::uint16_t>(out_.size() - length - 2));
}

void TokenWriter::loginAck(std::uint32_t tdsVersion) {
  out_.u8(kTokenLoginAck);
  const std::size_t length = out_.size();
  out_.u16(0);
  out_.u8(1);  // T-SQL
  out_.u32be(tdsVersion);
  out_.bVarchar("Microsoft SQL Server");
  // 16.0.1000: the product version a client sees.
  out_.u8(16);
  out_.u8(0);
  out_.u16be(1000);
  out_.patchU16(length, static_cast<std::uint16_t>(out_.size() - length - 2));
}

void TokenWriter::featureExtAck() {
  out_.u8(kTokenFeatureExtAck);
  out_.u8(0xFF);  // no feature taken up
}

void TokenWriter::columns(const std::vector<Column>& columns) {
  const auto fixed = [this](std::uint8_t type, std::uint8_t size) {
    out_.u8(type);
    out_.u8(size);
  };
  out_.u8(kTokenColMetadata);
  out_.u16(static_cast<std::uint16_t>(columns.size()));
  for (const Column& c : columns) {
    out_.u32(0);       // user type
    out_.u16(0x0001);  // nullable
    switch (c.type) {
      case Column::Type::Int: fixed(kTypeIntN, 4); break;
      case Column::Type::BigInt: fixed(kTypeIntN, 8); break;
      case Column::Type::Bit: fixed(kTypeBitN, 1); break;
      case Column::Type::Float: fixed(kTypeFloatN, 8); break;
      case Column::Type::DateTime: fixed(kTypeDateTimeN, 8); break;
      case Column::Type::UniqueIdentifier: fixed(kTypeGuid, 16); break;
      case Column::Type::NVarChar:
      case Column::Type::NVarCharMax:
        out_.u8(kTypeNVarChar);
        out_.u16(c.type == Column::Type::NVarChar ? kNVarCharBytes : kMaxLength);
        out_.bytes(kCollation, sizeof kCollation);
        break;
    }
    out_.bVarchar(c.name);
  }
}

void TokenWriter::row(const std::vector<Column>& columns, const std::vector<Variant>& values) {
  if (values.size() != columns.size()) throw ProtocolError("a row of another width than its columns");
  out_.u8(kTokenRow);
  for (std::size_t i = 0; i < columns.size(); ++i) value(columns[i], values[i]);
}

void TokenWriter::value(const Column& column, const Variant& v) {
  const bool null = v.isNull() || v.isEmpty();
  switch (column.type) {
    case Column::Type::Int:
    case Column::Type::BigInt: {
      const std::uint8_t size = column.type == Column::Type::Int ? 4 : 8;
      if (null) return out_.u8(0);
      const double d = v.toDouble();
      if (d != std::floor(d) || std::fabs(d) > 9.2e18) throw ProtocolError("no integer: " + v.toString());
      out_.u8(size);
      if (size == 4) {
        if (d < -2147483648.0 || d > 2147483647.0) throw ProtocolError("beyond int: " + v.toString());
        out_.u32(static_cast<std::uint32_t>(static_cast<std::int32_t>(d)));
      } else {
        out_.u64(static_cast<std::uint64_t>(static_cast<std::int64_t>(d)));
      }
      return;
    }
    case Column::Type::Bit:
      if (null) return out_.u8(0);
      out_.u8(1);
      return out_.u8(v.toBool() ? 1 : 0);
    case Column::Type::Float: {
      if (null) return out_.u8(0);
      const double d = v.toDouble();
      std::uint64_t bits = 0;
      std::memcpy(&bits, &d, sizeof bits);
      out_.u8(8);
      return out_.u64(bits);
    }
    case Column::Type::DateTime: {
      if (null) return out_.u8(0);
      if (v.type() != VarType::Date) throw ProtocolError("no date: " + v.toString());
      std::int32_t days = 0;
      std::uint32_t ticks = 0;
      sqlDateTime(v.toDate(), days, ticks);
      out_.u8(8);
      out_.u32(static_cast<std::uint32_t>(days));
      return out_.u32(ticks);
    }
    case Column::Type::UniqueIdentifier: {
      if (null) return out_.u8(0);
      std::uint8_t bytes[16];
      if (!guidBytes(v.toString(), bytes)) throw ProtocolError("no uniqueidentifier: " + v.toString());
      out_.u8(16);
      return out_.bytes(bytes, sizeof bytes);
    }
    case Column::Type::NVarChar: {
      if (null) return out_.u16(0xFFFF);
      const std::u16string text = automation::toUtf16(v.toString());
      if (text.size() * 2 > kNVarCharBytes) throw ProtocolError("text too long for nvarchar(4000)");
      out_.u16(static_cast<std::uint16_t>(text.size() * 2));
      for (char16_t c : text) out_.u16(static_cast<std::uint16_t>(c));
      return;
    }
    case Column::Type::NVarCharMax: {
      if (null) return out_.u64(kPlpNull);
      const std::u16string text = automation::toUtf16(v.toString());
      out_.u64(text.size() * 2);
      for (std::size_t at = 0; at < text.size(); at += kPlpChunk / 2) {
        const std::size_t n = std::min(kPlpChunk / 2, text.size() - at);
        out_.u32(static_cast<std::uint32_t>(n * 2));
        for (std::size_t i = 0; i < n; ++i) out_.u16(static_cast<std::uint16_t>(text[at + i]));
      }
      return out_.u32(0);
    }
  }
}

void TokenWriter::done(std::uint16_t status, std::uint16_t command, std::uint64_t count) {
  out_.u8(kTokenDone);
  out_.u16(status);
  out_.u16(command);
  out_.u64(count);
}

void TokenWriter::garbage() {
  // 0x02 is no token of TDS 7; a length that runs past the message follows.
  out_.u8(0x02);
  out_.u16(0xFFF0);
  out_.u32(0xDEADBEEF);
}

// --- packets and values -----------------------------------------------------------

std::vector<std::uint8_t> packets(std::uint8_t type, const std::vector<std::uint8_t>& payload,
                                  std::size_t packetSize) {
  const std::size_t room = packetSize - packet::kHeaderSize;
  std::vector<std::uint8_t> out;
  out.reserve(payload.size() + (payload.size() / room + 1) * packet::kHeaderSize);
  std::uint8_t id = 1;
  std::size_t at = 0;
  do {
    const std::size_t n = std::min(room, payload.size() - at);
    const bool last = at + n == payload.size();
    const auto length = static_cast<std::uint16_t>(n + packet::kHeaderSize);
    const std::uint8_t header[packet::kHeaderSize] = {
        type, static_cast<std::uint8_t>(last ? packet::kEndOfMessage : 0),
        static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length), 0, 0x33, id++, 0};
    out.insert(out.end(), header, header + sizeof header);
    out.insert(out.end(), payload.begin() + static_cast<std::ptrdiff_t>(at),
               payload.begin() + static_cast<std::ptrdiff_t>(at + n));
    at += n;
  } while (at < payload.size());
  return out;
}

void sqlDateTime(automation::OleDate date, std::int32_t& days, std::uint32_t& ticks) {
  const automation::DateParts p = automation::splitOleDate(date);
  days = static_cast<std::int32_t>(daysFromCivil(p.year, static_cast<unsigned>(p.month),
                                                 static_cast<unsigned>(p.day)) -
                                   daysFromCivil(1900, 1, 1));
  ticks = static_cast<std::uint32_t>((p.hour * 3600 + p.minute * 60 + p.second) * 300);
}

bool guidBytes(std::string_view text, std::uint8_t (&out)[16]) {
  if (text.size() == 38 && text.front() == '{' && text.back() == '}') text = text.substr(1, 36);
  if (text.size() != 36) return false;
  std::uint8_t plain[16];
  std::size_t n = 0;
  for (std::size_t i = 0; i < text.size();) {
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (text[i++] != '-') return false;
      continue;
    }
    const int high = hexDigit(text[i]), low = hexDigit(text[i + 1]);
    if (high < 0 || low < 0) return false;
    plain[n++] = static_cast<std::uint8_t>(high * 16 + low);
    i += 2;
  }
  // The first three groups are little-endian numbers on the wire.
  const int order[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
  for (int i = 0; i < 16; ++i) out[i] = plain[order[i]];
  return true;
}

}  // namespace endpoint
