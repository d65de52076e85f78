/*
 * Console handles are recognised by GetConsoleMode succeeding on them. On a console, standard
 * output and error get a streambuf that turns UTF-8 into UTF-16 for WriteConsoleW and holds back a
 * trailing sequence that is not yet complete. Redirected streams are switched to binary instead.
 * Reading a line uses ReadConsoleW when input is a console, either without echo or waiting in 200
 * ms steps so a stop callback is checked. Otherwise it falls back to std::getline.
 */
#include "platform/Terminal.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <iostream>
#include <streambuf>

#include "platform/windows/WideText.h"

namespace platform {

namespace {

HANDLE handleOf(int stream) { return reinterpret_cast<HANDLE>(::_get_osfhandle(stream)); }

bool isConsole(HANDLE h) {
  DWORD mode = 0;
  return h != INVALID_HANDLE_VALUE && ::GetConsoleMode(h, &mode);
}

// UTF-8 bytes in, characters out to the console: a sequence cut between two
// writes is kept until its end comes.
class ConsoleBuffer : public std::streambuf {
 public:
  explicit ConsoleBuffer(HANDLE console) : console_(console) {}

 protected:
  int_type overflow(int_type c) override {
    // EOF writes nothing, and not_eof reports success.
    if (c == traits_type::eof()) return traits_type::not_eof(c);
    pending_ += static_cast<char>(c);
    // Single characters gather until a line end; xsputn writes at once.
    if (c == '\n') sync();
    return c;
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    pending_.append(s, static_cast<std::size_t>(n));
    sync();
    return n;
  }
  int sync() override {
    // Up to the last whole character.
    std::size_t end = pending_.size();
    // Example: the bytes end E2 82, two of the three bytes of a character. back becomes 1, the
    // lead E2 needs 3, which is more than 2, so both bytes stay pending.
    std::size_t back = 0;
    while (back < 4 && back < end && (static_cast<unsigned char>(pending_[end - 1 - back]) & 0xC0) == 0x80) ++back;
    if (back < end) {
      const unsigned char lead = static_cast<unsigned char>(pending_[end - 1 - back]);
      const std::size_t need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
      if (need > back + 1) end -= back + 1;
    }
    const std::wstring text = windows::wide(std::string_view(pending_).substr(0, end));
    pending_.erase(0, end);
    DWORD written = 0;
    // An empty conversion succeeds without a call; a failed WriteConsoleW yields -1.
    return text.empty() || ::WriteConsoleW(console_, text.data(), static_cast<DWORD>(text.size()), &written, nullptr)
               ? 0
               : -1;
  }

 private:
  HANDLE console_;
  std::string pending_;
};

}  // namespace

bool isTerminal(int stream) { return isConsole(handleOf(stream)); }

bool escapeSequencesOn(int stream) {
  HANDLE h = handleOf(stream);
  DWORD mode = 0;
  if (h == INVALID_HANDLE_VALUE || !::GetConsoleMode(h, &mode)) return false;
  if (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) return true;
  // Turning the mode on is tried once; the result tells whether escape sequences now work.
  return ::SetConsoleMode(h, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

std::optional<int> terminalColumns(int stream) {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!::GetConsoleScreenBufferInfo(handleOf(stream), &info)) return std::nullopt;
  // The visible window, not the buffer: Left 0 and Right 119 give 120 columns.
  const int columns = info.srWindow.Right - info.srWindow.Left + 1;
  return columns > 0 ? std::optional<int>(columns) : std::nullopt;
}

void prepareStandardStreams() {
  // Indexed by stream number, like streams; static, and never freed, because cout and cerr keep
  // using them.
  static ConsoleBuffer* buffers[3] = {};
  std::ostream* streams[3] = {nullptr, &std::cout, &std::cerr};
  for (int stream : {kStandardOutput, kStandardError}) {
    // Bytes already buffered by C stdio go out before the stream is rerouted or its mode changes.
    std::fflush(stream == kStandardOutput ? stdout : stderr);
    HANDLE h = handleOf(stream);
    if (isConsole(h)) {
      buffers[stream] = new ConsoleBuffer(h);  // for the life of the process
      streams[stream]->rdbuf(buffers[stream]);
    } else {
      // Redirected: the bytes as written, "\n" not turned into "\r\n".
      ::_setmode(stream, _O_BINARY);
    }
  }
}

std::string readLineWithoutEcho(std::string_view prompt) {
  HANDLE in = handleOf(kStandardInput);
  DWORD mode = 0;
  if (!isConsole(in) || !::GetConsoleMode(in, &mode)) {
    std::cerr << prompt << std::flush;
    std::string line;
    std::getline(std::cin, line);
    return line;
  }
  ::SetConsoleMode(in, (mode & ~static_cast<DWORD>(ENABLE_ECHO_INPUT)) | ENABLE_LINE_INPUT);
  std::cerr << prompt << std::flush;
  std::wstring line;
  wchar_t buffer[256];
  DWORD read = 0;
  // A line longer than 256 characters arrives over several reads, until a chunk ends in '\n'.
  while (::ReadConsoleW(in, buffer, 256, &read, nullptr) && read > 0) {
    line.append(buffer, read);
    if (line.back() == L'\n') break;
  }
  ::SetConsoleMode(in, mode);
  while (!line.empty() && (line.back() == L'\n' || line.back() == L'\r')) line.pop_back();
  std::string text = windows::narrow(line);
  // Overwrites the wide copy of the typed text before it is freed.
  std::fill(line.begin(), line.end(), L'\0');
  return text;
}

std::optional<std::string> readLineUnlessStopped(bool (*stopped)()) {
  HANDLE in = handleOf(kStandardInput);
  if (isConsole(in)) {
    // Signalled on any console input; the line itself comes with Enter.
    while (::WaitForSingleObject(in, 200) == WAIT_TIMEOUT)
      if (stopped()) return std::nullopt;
    std::wstring line;
    wchar_t buffer[256];
    DWORD read = 0;
    while (!stopped() && ::ReadConsoleW(in, buffer, 256, &read, nullptr) && read > 0) {
      line.append(buffer, read);
      if (line.back() == L'\n') break;
    }
    // A stop noticed during reading drops any partial line.
    if (stopped() || line.empty()) return std::nullopt;
    while (!line.empty() && (line.back() == L'\n' || line.back() == L'\r')) line.pop_back();
    return windows::narrow(line);
  }
  std::string line;
  // Here getline blocks, so the stop is checked only before it.
  if (stopped() || !std::getline(std::cin, line)) return std::nullopt;
  return line;
}

bool readerGone(int) { return false; }

}  // namespace platform
