/*
 * Reads a line with echo off, reads a line that a stop flag can cut short, and answers small
 * terminal questions. SilentTerminal saves the terminal state in gSaved and an echo-less copy in
 * gQuiet, then installs onSignalAtPrompt for the ending signals and SIGTSTP. The handler works
 * from these globals alone, since it cannot reach the object. The destructor restores the state
 * and the earlier signal actions, so echo returns on a normal return, an exception or an ending
 * signal.
 */
#include "platform/Terminal.h"

#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <iostream>
#include <iterator>
#include <string_view>

namespace platform {

namespace {

// The prompt's terminal state, for the signal handlers.
termios gSaved{};
// gSaved with ECHO cleared; both are set before any handler is installed, so the handler always
// finds them filled.
termios gQuiet{};

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGQUIT, SIGHUP};

// Echo is put back first in every branch, so the program never stops or ends with the terminal
// silent.
extern "C" void onSignalAtPrompt(int signal) {
  ::tcsetattr(STDIN_FILENO, TCSANOW, &gSaved);
  if (signal == SIGTSTP) {
    // Stop with echo on; after SIGCONT the prompt goes on silent again.
    struct sigaction stop {};
    stop.sa_handler = SIG_DFL;
    ::sigaction(SIGTSTP, &stop, nullptr);
    ::raise(SIGTSTP);
    struct sigaction again {};
    again.sa_handler = onSignalAtPrompt;
    ::sigaction(SIGTSTP, &again, nullptr);
    ::tcsetattr(STDIN_FILENO, TCSANOW, &gQuiet);
    return;
  }
  // End as the signal would have ended the program.
  struct sigaction plain {};
  plain.sa_handler = SIG_DFL;
  ::sigaction(signal, &plain, nullptr);
  ::raise(signal);
}

// Echo off for its lifetime; back on however the prompt is left.
class SilentTerminal {
 public:
  SilentTerminal() {
    // False when standard input is no terminal: then nothing is changed, and the destructor
    // restores nothing.
    active_ = ::tcgetattr(STDIN_FILENO, &gSaved) == 0;
    if (!active_) return;
    gQuiet = gSaved;
    // Only ECHO is cleared: line editing stays on, so getline still receives the whole line at
    // Enter.
    gQuiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
    struct sigaction handler {};
    handler.sa_handler = onSignalAtPrompt;
    ::sigemptyset(&handler.sa_mask);
    for (std::size_t i = 0; i < std::size(kEndingSignals); ++i)
      ::sigaction(kEndingSignals[i], &handler, &previous_[i]);
    ::sigaction(SIGTSTP, &handler, &previousStop_);
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &gQuiet);
  }
  ~SilentTerminal() {
    if (!active_) return;
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &gSaved);
    for (std::size_t i = 0; i < std::size(kEndingSignals); ++i)
      ::sigaction(kEndingSignals[i], &previous_[i], nullptr);
    ::sigaction(SIGTSTP, &previousStop_, nullptr);
  }
  SilentTerminal(const SilentTerminal&) = delete;
  SilentTerminal& operator=(const SilentTerminal&) = delete;

 private:
  bool active_ = false;
  struct sigaction previous_[std::size(kEndingSignals)] {};
  struct sigaction previousStop_ {};
};

}  // namespace

bool isTerminal(int stream) { return ::isatty(stream) == 1; }

bool escapeSequencesOn(int stream) {
  if (!isTerminal(stream)) return false;
  const char* term = std::getenv("TERM");
  return term && *term && std::string_view(term) != "dumb";
}

std::optional<int> terminalColumns(int stream) {
  winsize size{};
  if (::ioctl(stream, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return std::nullopt;
}

void prepareStandardStreams() {}

std::string readLineWithoutEcho(std::string_view prompt) {
  std::string line;
  SilentTerminal silent;
  std::cerr << prompt << std::flush;
  std::getline(std::cin, line);
  return line;
}

// Reads one byte after each poll of at most 200 ms, so stopped() is checked at least that often; a
// stop, end of input or read error gives none and drops any partial line.
std::optional<std::string> readLineUnlessStopped(bool (*stopped)()) {
  std::string line;
  for (;;) {
    if (stopped()) return std::nullopt;
    pollfd p{kStandardInput, POLLIN, 0};
    // A signal handler that restarts reads would keep a blocking read waiting for Enter.
    if (::poll(&p, 1, 200) != 1) continue;
    char c = 0;
    const ssize_t n = ::read(kStandardInput, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;
    if (c == '\n') return line;
    line += c;
  }
}

bool readerGone(int stream) {
  pollfd p{stream, POLLOUT, 0};
  return ::poll(&p, 1, 0) == 1 && (p.revents & POLLERR);
}

}  // namespace platform
