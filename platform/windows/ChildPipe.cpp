/*
 * Carries text from a child process back to this one over an anonymous pipe, holding raw handles
 * as long long with -1 for none. The parent opens the pipe, passes the writing end to the child
 * through inheritInto, which adds it to spec.handles and returns its number as text, and later
 * drains what has arrived without blocking. In the child, PipeToParent parses that number back
 * into a handle and writes to it without waiting.
 */
#include "platform/ChildPipe.h"

#include <windows.h>

#include <charconv>
#include <cstdint>
#include <utility>

#include "platform/Process.h"

namespace platform {

namespace {
// Sets -1 even when already closed, so a second call does nothing.
void closeIfOpen(long long& handle) {
  if (handle != -1) ::CloseHandle(reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(handle)));
  handle = -1;
}
}  // namespace

ChildPipe ChildPipe::open() {
  ChildPipe pipe;
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE read = nullptr, write = nullptr;
  // On failure both ends stay -1: inheritInto then returns an empty string and drain reads
  // nothing.
  if (!::CreatePipe(&read, &write, &inheritable, 65536)) return pipe;
  // Only the writing end goes to the child (and only to the child it is listed for).
  ::SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0);
  pipe.read_ = static_cast<long long>(reinterpret_cast<std::intptr_t>(read));
  pipe.write_ = static_cast<long long>(reinterpret_cast<std::intptr_t>(write));
  return pipe;
}

ChildPipe::~ChildPipe() {
  closeIfOpen(read_);
  closeIfOpen(write_);
}

// The number in decimal, e.g. handle 0x1a4 gives "420", which PipeToParent parses back; the int
// argument is unused.
std::string ChildPipe::inheritInto(ChildSpec& spec, int) const {
  if (write_ == -1) return {};
  spec.handles.push_back(write_);
  return std::to_string(static_cast<std::uintptr_t>(write_));
}

void ChildPipe::closeWritingEnd() { closeIfOpen(write_); }

void ChildPipe::drain(std::string& to, std::size_t limit) {
  HANDLE read = reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(read_));
  char buffer[4096];
  // The limit is checked only between reads, so to can pass it by less than one buffer: limit
  // 10000 with 9999 held can end at 14095.
  while (read_ != -1 && to.size() < limit) {
    DWORD ready = 0;
    // Only the bytes already waiting are read, so ReadFile never waits for the child.
    if (!::PeekNamedPipe(read, nullptr, 0, nullptr, &ready, nullptr) || ready == 0) return;
    DWORD n = 0;
    if (!::ReadFile(read, buffer, ready < sizeof buffer ? ready : sizeof buffer, &n, nullptr) || n == 0) return;
    to.append(buffer, n);
  }
}

PipeToParent::PipeToParent(std::string_view name) {
  std::uintptr_t value = 0;
  const auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), value);
  // Any non-digit, trailing text or zero leaves end_ unset, so write does nothing.
  if (ec != std::errc() || end != name.data() + name.size() || value == 0) return;
  HANDLE handle = reinterpret_cast<HANDLE>(value);
  // Only a pipe handle is taken, so a number naming some other handle is ignored.
  if (::GetFileType(handle) != FILE_TYPE_PIPE) return;
  // Without waiting: a full pipe refuses the write instead of blocking.
  DWORD mode = PIPE_NOWAIT;
  ::SetNamedPipeHandleState(handle, &mode, nullptr, nullptr);
  ::SetHandleInformation(handle, HANDLE_FLAG_INHERIT, 0);
  end_ = static_cast<long long>(value);
}

void PipeToParent::write(std::string_view text) const {
  while (end_ != -1 && !text.empty()) {
    DWORD n = 0;
    // A full pipe makes WriteFile fail or write nothing; the rest of the text is then dropped.
    if (!::WriteFile(reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(end_)), text.data(), static_cast<DWORD>(text.size()), &n, nullptr) ||
        n == 0)
      return;
    text.remove_prefix(n);
  }
}

}  // namespace platform
