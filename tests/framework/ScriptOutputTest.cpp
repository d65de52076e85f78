// What `dbupdate scripts` writes, piece by piece: JSON strings exactly as
// nlohmann::json writes them, text lines with LF, Windows-1252 in UTF-8, and
// the reading of script files, whatever kind of file they are.
#include "framework/outputs/ScriptOutput.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "automation/Codepage.h"
#include "framework/inputs/FileIO.h"
#include "support/ProgramRun.h"

namespace {

namespace fs = std::filesystem;
using framework::ScriptEncoding;
using framework::ScriptOutput;

// What the output writes through a pipe.
template <typename Write>
std::string written(Write write) {
  int fds[2];
  EXPECT_EQ(::pipe(fds), 0);
  std::string out;
  std::thread reader([&] {
    char buffer[4096];
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<std::size_t>(n));
  });
  {
    ScriptOutput output(fds[1]);
    write(output);
    EXPECT_EQ(output.flush(), "");
  }
  ::close(fds[1]);
  reader.join();
  ::close(fds[0]);
  return out;
}

std::string everyByte() {
  std::string bytes;
  for (int c = 0; c < 256; ++c) bytes += static_cast<char>(c);
  return bytes + "\r\n" + std::string(70000, 'x') + "\"";  // longer than the buffer
}

TEST(ScriptOutputTest, JsonStringsAsNlohmannWritesThem) {
  const std::string utf8 = "SELECT '\xC3\xA4\xE2\x82\xAC \"q\" \\ /'\r\n\t\x01\x1F\x7F" + std::string(70000, 'y');
  EXPECT_EQ(written([&](ScriptOutput& o) { o.putJsonString(utf8, ScriptEncoding::Utf8); }),
            nlohmann::json(utf8).dump());
  const std::string windows = everyByte();
  EXPECT_EQ(written([&](ScriptOutput& o) { o.putJsonString(windows, ScriptEncoding::Windows1252); }),
            nlohmann::json(automation::cp1252ToUtf8(windows)).dump());
}

TEST(ScriptOutputTest, LinesEndInLfAndWindows1252BecomesUtf8) {
  EXPECT_EQ(written([](ScriptOutput& o) { o.putLines("A\r\nB\rC\r\r\n\xE4\x80\r\n", ScriptEncoding::Windows1252); }),
            "A\nB\rC\r\n\xC3\xA4\xE2\x82\xAC\n");
  EXPECT_EQ(written([](ScriptOutput& o) { o.putLines("\xC3\xA4\r\n\r", ScriptEncoding::Utf8); }), "\xC3\xA4\n\r");
  const std::string windows = everyByte();
  EXPECT_EQ(written([&](ScriptOutput& o) { o.putText(windows, ScriptEncoding::Windows1252); }),
            automation::cp1252ToUtf8(windows));
}

TEST(ScriptOutputTest, AFullDiskIsReported) {
  const int fd = ::open("/dev/full", O_WRONLY);
  ASSERT_GE(fd, 0);
  ScriptOutput output(fd);
  output.put(std::string(100000, 'x'));
  EXPECT_EQ(output.flush(), "No space left on device");
  ::close(fd);
}

class FileBytesTest : public ::testing::Test {
 protected:
  testsupport::TempDir tmp_{"file-bytes-test"};
  const fs::path& dir_ = tmp_.path();
};

TEST_F(FileBytesTest, ReadsRegularFilesWithinTheirLimitAndRefusesPipesAndDevicesAtOnce) {
  const fs::path file = dir_ / "s.sql", empty = dir_ / "empty.sql", fifo = dir_ / "fifo.sql";
  std::ofstream(file, std::ios::binary) << "SELECT 1\r\nGO\r\n";
  std::ofstream(empty, std::ios::binary);
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

  EXPECT_EQ(framework::FileBytes(file, 14).bytes(), "SELECT 1\r\nGO\r\n");
  EXPECT_EQ(framework::FileBytes(empty, 0).bytes(), "");
  EXPECT_EQ(framework::readWholeFile(file, 14), "SELECT 1\r\nGO\r\n");
  struct Case {
    fs::path path;
    std::size_t limit;
    std::string says;
  } cases[] = {
      {fifo, 1 << 20, fifo.string() + ": not a regular file"},  // nobody writes it: never waited for
      {"/dev/zero", 1 << 20, "/dev/zero: not a regular file"},
      {"/dev/null", 1 << 20, "/dev/null: not a regular file"},
      {file, 13, file.string() + ": the file is larger than 13 bytes"},
  };
  for (const auto& c : cases) {
    for (int reader = 0; reader < 2; ++reader) {
      try {
        if (reader == 0) framework::FileBytes bytes(c.path, c.limit);
        else framework::readWholeFile(c.path, c.limit);
        ADD_FAILURE() << c.path << " read";
      } catch (const framework::FileError& e) {
        EXPECT_EQ(std::string(e.what()).rfind(c.says, 0), 0u) << e.what();
      }
    }
  }
}

TEST_F(FileBytesTest, AnOutputIsNeverWaitedForAndNeverABlockDevice) {
  const fs::path fifo = dir_ / "out.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  try {
    framework::OutputFile out(fifo, framework::OutputFile::Mode::Truncate);
    ADD_FAILURE() << "a FIFO nobody reads was opened";
  } catch (const framework::FileError& e) {
    EXPECT_NE(std::string(e.what()).find("a pipe that no process reads"), std::string::npos) << e.what();
  }
  // A pipe that is read is written, as a terminal or the null device is.
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  {
    framework::OutputFile out(fifo, framework::OutputFile::Mode::Append);
    out.stream() << "line\n";
    EXPECT_EQ(out.close(), "");
  }
  char buffer[8] = {};
  EXPECT_EQ(::read(reader, buffer, sizeof buffer), 5);
  ::close(reader);
  framework::OutputFile null("/dev/null", framework::OutputFile::Mode::Truncate);
  EXPECT_EQ(null.close(), "");
}

TEST_F(FileBytesTest, ADirectoryOrAMissingFileIsAnError) {
  EXPECT_THROW(
      {
        try {
          framework::FileBytes bytes(dir_, 1 << 20);
        } catch (const framework::FileError& e) {
          EXPECT_EQ(std::string(e.what()), dir_.string() + ": Is a directory");
          throw;
        }
      },
      framework::FileError);
  EXPECT_THROW(framework::FileBytes(dir_ / "missing.sql", 1 << 20), framework::FileError);
}

}  // namespace
