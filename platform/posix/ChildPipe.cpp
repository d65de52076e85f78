/*
 * Creates a pipe for a child's messages. The parent reads its end without blocking. The write end
 * is handed to a child at a chosen descriptor number. On the child's side, PipeToParent parses
 * that number back and writes to it without blocking. Both ends are moved to numbers of 16 or more
 * and marked close-on-exec, so only a spawn's dup2 onto the inherited number puts the write end
 * into a child.
 */
#include "platform/ChildPipe.h"

#include <fcntl.h>
#include <unistd.h>

#include <charconv>
#include <utility>

#include "platform/Process.h"

namespace platform {

namespace {
// Above the numbers children get their inherited descriptors at.
constexpr int kAbove = 16;

// Resets to -1 after closing, so a second call, or a call on an end that never opened, does
// nothing.
void closeIfOpen(long long& fd) {
  if (fd >= 0) ::close(static_cast<int>(fd));
  fd = -1;
}
}  // namespace

ChildPipe ChildPipe::open() {
  ChildPipe pipe;
  int low[2];
  if (::pipe2(low, O_CLOEXEC) != 0) return pipe;
  int high[2];
  for (int i = 0; i < 2; ++i) {
    // Duplicated to the lowest free number of 16 or more, keeping close-on-exec; the low originals
    // are closed whether or not this succeeds.
    high[i] = ::fcntl(low[i], F_DUPFD_CLOEXEC, kAbove);
    ::close(low[i]);
  }
  pipe.read_ = high[0];
  pipe.write_ = high[1];
  // If either duplicate failed, both ends become -1 and the pipe is empty.
  if (high[0] < 0 || high[1] < 0) {
    closeIfOpen(pipe.read_);
    closeIfOpen(pipe.write_);
    return pipe;
  }
  ::fcntl(high[0], F_SETFL, O_NONBLOCK);
  return pipe;
}

ChildPipe::~ChildPipe() {
  closeIfOpen(read_);
  closeIfOpen(write_);
}

std::string ChildPipe::inheritInto(ChildSpec& spec, int number) const {
  if (write_ < 0) return {};
  spec.inherit.emplace_back(static_cast<int>(write_), number);
  return std::to_string(number);
}

void ChildPipe::closeWritingEnd() { closeIfOpen(write_); }

void ChildPipe::drain(std::string& to, std::size_t limit) {
  char buffer[4096];
  // Reads until the pipe is empty or closed, or until `to` reaches limit. The limit is checked
  // before each read, so `to` can pass it by up to 4095 bytes.
  for (ssize_t n; read_ >= 0 && to.size() < limit && (n = ::read(static_cast<int>(read_), buffer, sizeof buffer)) > 0;)
    to.append(buffer, static_cast<std::size_t>(n));
}

PipeToParent::PipeToParent(std::string_view name) {
  int fd = -1;
  const auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), fd);
  // Only a whole decimal number above 2 is taken: "7" works, but "7x", "" and "2" leave end_ at
  // -1, and write then does nothing.
  if (ec != std::errc() || end != name.data() + name.size() || fd <= 2) return;
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0 && ::fcntl(fd, F_SETFD, FD_CLOEXEC) == 0) end_ = fd;
}

void PipeToParent::write(std::string_view text) const {
  while (end_ >= 0 && !text.empty()) {
    const ssize_t n = ::write(static_cast<int>(end_), text.data(), text.size());
    // A full pipe or an error ends the write, and the rest of the text is dropped.
    if (n <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace platform
