// Running a program as a user does, and the temporary folder its files go to:
// for tests of the command-line host.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace testsupport {

inline std::string readFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A folder of its own for one test, removed with it.
class TempDir {
 public:
  explicit TempDir(const std::string& name)
      : path_(std::filesystem::temp_directory_path() / (name + "-" + std::to_string(::getpid()))) {
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // A file in the folder, written with content unless that is empty.
  std::filesystem::path file(const std::string& name, const std::string& content = {}) const {
    const std::filesystem::path p = path_ / name;
    if (!content.empty()) std::ofstream(p, std::ios::binary) << content;
    return p;
  }

 private:
  std::filesystem::path path_;
};

struct ProgramResult {
  int exitCode;
  std::string out;
  std::string err;
};

// Runs a shell command line with no terminal anywhere: standard input from
// /dev/null, standard output and error into files of `dir`.
inline ProgramResult runProgram(const std::string& commandLine, const TempDir& dir) {
  const std::filesystem::path out = dir.path() / "out.txt", err = dir.path() / "err.txt";
  const std::string command = commandLine + " > " + out.string() + " 2> " + err.string() + " < /dev/null";
  const int status = std::system(command.c_str());
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, readFile(out), readFile(err)};
}

}  // namespace testsupport
