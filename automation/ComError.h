// ComError: the one exception type of the automation layer. It carries what an
// OLE Automation error carries (number, source, description) plus the line number
// of the failing step, so that error routines can extend the source chain.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

namespace automation {

// Well-known Basic runtime error numbers.
namespace errnum {
inline constexpr std::int32_t kInvalidProcedureCall = 5;
inline constexpr std::int32_t kOverflow = 6;
inline constexpr std::int32_t kOutOfMemory = 7;
inline constexpr std::int32_t kSubscriptOutOfRange = 9;
inline constexpr std::int32_t kTypeMismatch = 13;
inline constexpr std::int32_t kInternalError = 51;
inline constexpr std::int32_t kFileNotFound = 53;
inline constexpr std::int32_t kPathFileAccess = 75;
inline constexpr std::int32_t kPathNotFound = 76;
inline constexpr std::int32_t kObjectNotSet = 91;
inline constexpr std::int32_t kInvalidUseOfNull = 94;
inline constexpr std::int32_t kResourceNotFound = 326;
inline constexpr std::int32_t kCannotCreateObject = 429;
inline constexpr std::int32_t kMemberNotFound = 438;
inline constexpr std::int32_t kWrongArgumentCount = 450;
}  // namespace errnum

// The standard Basic text for a runtime error number, in German like every
// other text the suite shows ("Anwendungs- oder objektdefinierter Fehler" for
// numbers without a text of their own).
std::string_view basicErrorText(std::int32_t number);

class ComError : public std::exception {
 public:
  ComError(std::int32_t number, std::string source, std::string description,
           std::int32_t line = 0);
  ComError(const ComError&) = default;
  ComError(ComError&&) noexcept = default;
  ComError& operator=(const ComError&) = default;
  ComError& operator=(ComError&&) noexcept = default;
  ~ComError() override;  // out of line: one type identity across modules

  // A runtime error with its standard Basic description.
  static ComError standard(std::int32_t number, std::string source = {});

  // The exception in flight as a ComError; other exceptions become error 7
  // (out of memory) or 51 (internal error, with the exception's text).
  // Must be called inside a catch block.
  static ComError fromCurrentException();

  std::int32_t number() const noexcept { return number_; }
  const std::string& source() const noexcept { return source_; }
  const std::string& description() const noexcept { return description_; }
  std::int32_t line() const noexcept { return line_; }

  void setNumber(std::int32_t number) noexcept { number_ = number; }
  void setSource(std::string source) { source_ = std::move(source); }
  void setDescription(std::string description) { description_ = std::move(description); }
  void setLine(std::int32_t line) noexcept { line_ = line; }

  const char* what() const noexcept override { return description_.c_str(); }

 private:
  std::int32_t number_;
  std::string source_;
  std::string description_;
  std::int32_t line_;
};

}  // namespace automation
