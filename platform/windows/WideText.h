// WideText: UTF-8 (inside the program) to UTF-16 (the Windows API) and back,
// at the seam. Invalid UTF-8 becomes U+FFFD.
#pragma once

#include <string>
#include <string_view>

namespace platform::windows {

std::wstring wide(std::string_view utf8);
std::string narrow(std::wstring_view utf16);
// The system's text for an error code (GetLastError), without the line end.
std::string errorText(unsigned long code);

}  // namespace platform::windows
