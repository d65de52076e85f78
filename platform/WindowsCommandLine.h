// WindowsCommandLine: one command line from an argument list, quoted so that
// CommandLineToArgvW and the C runtime's own parser give the same list back.
// Backslashes are literal unless they come before a double quote; then each
// is doubled, and the quote escaped. Plain code, built and tested everywhere.
#pragma once

#include <string>
#include <vector>

namespace platform {

// One argument, quoted only where it needs it (empty, blanks, tabs, quotes).
std::string quoteWindowsArgument(const std::string& argument);

// The program and its arguments, each quoted, separated by one space.
std::string windowsCommandLine(const std::string& program, const std::vector<std::string>& arguments);

// The reverse, by the C runtime's rules: for tests of the quoting.
std::vector<std::string> splitWindowsCommandLine(const std::string& line);

}  // namespace platform
