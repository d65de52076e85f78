// OutputDescriptor: the calls behind an output file, on C runtime
// descriptors with errno codes. POSIX: open(2) without waiting (a FIFO that
// nobody reads fails with ENXIO), write(2), fsync(2). Windows: _wopen on the
// wide path, _write, _commit.
#pragma once

#include <cstddef>
#include <filesystem>

namespace platform {

// Creates the file (owner-only) or opens it, to append or to cut to nothing;
// the descriptor, or -1 with errno set.
int openOutput(const std::filesystem::path& file, bool append);
// Whether the descriptor is a block device (refused as an output); errno
// where it cannot be told (-1).
int isBlockDevice(int descriptor);
// Writes from now on wait for room.
void writesWait(int descriptor);
// Writes all of data, again after an interruption; 0, or the errno.
int writeAllOf(int descriptor, const char* data, std::size_t size);
// Flushes to the disk; 0, or the errno (none where the file cannot be synced).
int syncOutput(int descriptor);
// 0, or the errno.
int closeOutput(int descriptor);

}  // namespace platform
