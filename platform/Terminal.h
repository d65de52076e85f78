// Terminal: what the program asks of the terminal or console it runs in.
// Streams are named by the C runtime's numbers (0 input, 1 output, 2 error),
// which both platforms have.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform {

constexpr int kStandardInput = 0;
constexpr int kStandardOutput = 1;
constexpr int kStandardError = 2;

// Whether the stream is a terminal (a console on Windows).
bool isTerminal(int stream);

// Whether the stream is a terminal that takes escape sequences (cursor
// movement, clearing a line): POSIX a terminal whose $TERM is set and not
// "dumb"; Windows a console on which virtual-terminal processing could be
// turned on (this call turns it on).
bool escapeSequencesOn(int stream);

// The terminal's width in columns; nothing when it is no terminal or does not say.
std::optional<int> terminalColumns(int stream);

// Makes standard output and error write UTF-8 text as the terminal shows it:
// on a Windows console as characters (WriteConsoleW), so that umlauts show
// in cmd.exe and PowerShell; redirected, as UTF-8 bytes unchanged. Nothing
// to do on POSIX. Once, at the start of main.
void prepareStandardStreams();

// Shows `prompt` on standard error once echo is off, then reads one line from
// standard input (a terminal) without echoing it, as UTF-8. The prompt comes
// only after the echo is gone, so nothing typed at it shows. The terminal gets
// its echo back however the program ends meanwhile.
std::string readLineWithoutEcho(std::string_view prompt);

// One line from standard input, as UTF-8, or nothing when `stopped` says so
// while the line is awaited (a Ctrl-C at a question ends the wait at once,
// not after Enter) or the input ends first.
std::optional<std::string> readLineUnlessStopped(bool (*stopped)());

// Whether writing to the stream failed because its reader went away (a pipe
// closed at the other end); false where it cannot be told.
bool readerGone(int stream);

}  // namespace platform
