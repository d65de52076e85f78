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

TEST_F(FileBytesTest, ReadsFilesPipesAndEmptyFiles) {
  const fs::path file = dir_ / "s.sql", empty = dir_ / "empty.sql", fifo = dir_ / "fifo.sql";
  std::ofstream(file, std::ios::binary) << "SELECT 1\r\nGO\r\n";
  std::ofstream(empty, std::ios::binary);
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::thread writer([&] { std::ofstream(fifo, std::ios::binary) << std::string(100000, 'z'); });

  EXPECT_EQ(framework::FileBytes(file).bytes(), "SELECT 1\r\nGO\r\n");
  EXPECT_EQ(framework::FileBytes(empty).bytes(), "");
  EXPECT_EQ(framework::FileBytes(fifo).bytes(), std::string(100000, 'z'));
  writer.join();
}

TEST_F(FileBytesTest, ADirectoryOrAMissingFileIsAnError) {
  EXPECT_THROW(
      {
        try {
          framework::FileBytes bytes(dir_);
        } catch (const framework::FileError& e) {
          EXPECT_EQ(std::string(e.what()), dir_.string() + ": Is a directory");
          throw;
        }
      },
      framework::FileError);
  EXPECT_THROW(framework::FileBytes(dir_ / "missing.sql"), framework::FileError);
}

}  // namespace
