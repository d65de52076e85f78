// ScriptOutput: what `dbupdate scripts` prints, written as it is made. Batches
// arrive in the script's encoding and leave as UTF-8, as text lines or as JSON
// strings, through one buffer; nothing is built whole before it is written.
#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "framework/inputs/ScriptFile.h"

namespace framework {

class ScriptOutput {
 public:
  // Writes to the file descriptor, which stays open.
  explicit ScriptOutput(int fd);
  ~ScriptOutput();
  ScriptOutput(const ScriptOutput&) = delete;
  ScriptOutput& operator=(const ScriptOutput&) = delete;

  // The text as it is.
  void put(std::string_view text) {
    if (text.size() <= kCapacity - used_) {
      std::memcpy(buffer_.get() + used_, text.data(), text.size());
      used_ += text.size();
    } else {
      putLong(text);
    }
  }
  // The bytes in UTF-8.
  void putText(std::string_view bytes, ScriptEncoding encoding);
  // The bytes in UTF-8, each CR LF as LF.
  void putLines(std::string_view bytes, ScriptEncoding encoding);
  // The bytes in UTF-8 as a JSON string, escaped as nlohmann::json dumps it
  // (quotes, backslashes and control characters; nothing else).
  void putJsonString(std::string_view bytes, ScriptEncoding encoding);

  // Writes what is buffered. The system's reason for the first failed write,
  // "" when every byte was written.
  std::string flush();

 private:
  void drain();
  void putLong(std::string_view text);
  void putByte(char c) {
    if (used_ == kCapacity) drain();
    buffer_[used_++] = c;
  }
  // The bytes with each one `Stops` names replaced by what `Write` makes
  // of it, straight into the buffer, 16 bytes a step between them.
  template <typename Stops, typename Write>
  void convert(std::string_view bytes, Stops stops, Write write);

  static constexpr std::size_t kCapacity = 1 << 16;
  // Room kept free at the end of the buffer while converting: one step, or
  // the replacement of up to eight bytes, fits.
  static constexpr std::size_t kSlack = 32;
  int fd_;
  std::unique_ptr<char[]> buffer_;
  std::size_t used_ = 0;
  int errno_ = 0;  // of the first failure
};

}  // namespace framework
