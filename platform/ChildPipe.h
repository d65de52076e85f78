// ChildPipe: a pipe from a child to its parent for short lines, which needs no
// disk. The parent keeps the reading end and reads without waiting; the child
// finds the writing end by a name the parent hands it (a descriptor number on
// POSIX, a handle value on Windows) and writes without waiting: a full pipe
// loses the line rather than stopping the child.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

namespace platform {

struct ChildSpec;

class ChildPipe {
 public:
  // A new pipe; valid() is false when none could be made.
  static ChildPipe open();

  ChildPipe() = default;
  ChildPipe(ChildPipe&& other) noexcept
      : read_(std::exchange(other.read_, -1)), write_(std::exchange(other.write_, -1)) {}
  ChildPipe& operator=(ChildPipe&& other) noexcept {
    std::swap(read_, other.read_);
    std::swap(write_, other.write_);
    return *this;
  }
  ChildPipe(const ChildPipe&) = delete;
  ChildPipe& operator=(const ChildPipe&) = delete;
  ~ChildPipe();

  bool valid() const { return read_ != -1; }
  // Hands the writing end to the child (at descriptor `number` on POSIX) and
  // returns the name it finds it by.
  std::string inheritInto(ChildSpec& spec, int number) const;
  // Once the child is started (or could not be): only the child writes.
  void closeWritingEnd();
  // What the pipe holds now, appended to `to` while it is shorter than `limit`.
  void drain(std::string& to, std::size_t limit);

 private:
  long long read_ = -1;
  long long write_ = -1;
};

// The child's side: the writing end named by the parent. valid() is false for
// a name that is no such end.
class PipeToParent {
 public:
  PipeToParent() = default;
  explicit PipeToParent(std::string_view name);
  bool valid() const { return end_ != -1; }
  // The whole text or as much as fits; never waits.
  void write(std::string_view text) const;

 private:
  long long end_ = -1;
};

}  // namespace platform
