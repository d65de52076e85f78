// MappedFile: what a mapped file needs from the system beyond the mapping.
// On POSIX another process may cut a mapped file short; reading the lost
// part then raises SIGBUS, which would end the program with a crash. Windows
// does not let a mapped file be cut short.
#pragma once

namespace platform {

// From now on, reading past the end of a mapped file that was cut short
// writes `message` (kept by the caller while it applies; nullptr: none) to
// standard error and ends the program with `exitCode`. Nothing on Windows.
void endWhenMappedFileIsCutShort(const char* message, int exitCode);

}  // namespace platform
