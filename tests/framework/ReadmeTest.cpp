// The README's commands and examples, run as a reader would run them, so
// that none can rot.
//
// What the README marks (HTML comments, unseen when it is shown):
//   ```sh              commands: each block runs in bash (-e, -o pipefail) in a
//                      folder of its own that plays the machine's root; `dbupdate`
//                      is the program as `cmake --install` puts it there
//   ```text            right after an sh block: what its last command prints;
//                      every line must come in order, "..." stands for any lines
//   <!-- file: PATH --> before a block: the block is that file's content
//                      (written there before the next sh block runs)
//   <!-- run by .ci/run --> before an sh block: CI runs it; the test checks
//                      that .ci/run holds each of its commands word for word
//   <!-- exit N -->    before an sh block: its last command exits N
//
// Paths of the machine (/srv, /etc/qev, /opt/qev, /etc/odbc.ini) are taken
// into the folder; the server sql01.kanzlei.local:1433 is the scripted SQL
// Server endpoint on loopback, with database Kanzlei. Outputs are compared
// with times, dates and durations left out.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <thread>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "framework/inputs/Scenario.h"
#include "support/ProgramRun.h"
#include "support/endpoint/SqlServerEndpoint.h"

namespace {

namespace fs = std::filesystem;

struct Block {
  std::string kind;  // sh, text, ini, ...
  std::string text;
  std::size_t line = 0;  // of the opening fence
  std::string file;      // <!-- file: PATH -->
  bool byCi = false;     // <!-- run by .ci/run -->
  int exitCode = 0;      // <!-- exit N -->
  std::string output;    // the text block after an sh block
};

std::vector<Block> readmeBlocks(const std::string& readme) {
  std::vector<Block> blocks;
  std::istringstream in(readme);
  std::string line, pendingFile;
  bool pendingCi = false;
  int pendingExit = 0;
  std::size_t number = 0, lastEnd = 0;
  const std::regex fileMark(R"(<!-- file: (\S+) -->)"), exitMark(R"(<!-- exit (\d+)\b)");
  while (std::getline(in, line)) {
    ++number;
    std::smatch m;
    if (std::regex_search(line, m, fileMark)) {
      pendingFile = m[1];
      continue;
    }
    if (std::regex_search(line, m, exitMark)) {
      pendingExit = std::stoi(m[1]);
      continue;
    }
    if (line.find("<!-- run by .ci/run -->") != std::string::npos) {
      pendingCi = true;
      continue;
    }
    if (!line.starts_with("```") || line.size() == 3) {
      if (!line.empty()) pendingFile.clear(), pendingCi = false, pendingExit = 0;
      continue;
    }
    Block b;
    b.kind = line.substr(3);
    b.line = number;
    b.file = pendingFile;
    b.byCi = pendingCi;
    b.exitCode = pendingExit;
    pendingFile.clear();
    pendingCi = false;
    pendingExit = 0;
    while (std::getline(in, line) && line != "```") {
      ++number;
      b.text += line + "\n";
    }
    ++number;
    // An output block belongs to the sh block just before it.
    const bool follows = b.line <= lastEnd + 2;
    lastEnd = number;
    if (b.kind == "text" && b.file.empty() && follows && !blocks.empty() && blocks.back().kind == "sh" &&
        blocks.back().output.empty()) {
      blocks.back().output = b.text;
      continue;
    }
    blocks.push_back(std::move(b));
  }
  return blocks;
}

// The commands of an sh block: continued lines joined, comments and blanks left out.
std::vector<std::string> commandsOf(const std::string& text) {
  std::vector<std::string> commands;
  std::istringstream in(text);
  std::string line, command;
  while (std::getline(in, line)) {
    if (command.empty()) {
      const auto first = line.find_first_not_of(' ');
      if (first == std::string::npos || line[first] == '#') continue;
    }
    if (line.ends_with("\\")) {
      command += line.substr(0, line.size() - 1);
      continue;
    }
    command += line;
    commands.push_back(command);
    command.clear();
  }
  return commands;
}

void writeFile(const fs::path& file, const std::string& text) {
  std::FILE* f = std::fopen(file.c_str(), "wb");
  ASSERT_NE(f, nullptr) << file;
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
}

std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
    text.replace(at, from.size(), to);
  return text;
}

// Times, dates and durations vary from run to run.
std::string steady(std::string text) {
  text = replaceAll(replaceAll(text, "\xEF\xBB\xBF", ""), "\r\n", "\n");
  static const std::vector<std::pair<std::regex, std::string>> rules{
      {std::regex(R"(\d{4}-\d\d-\d\d[ T]\d\d:\d\d:\d\d(\.\d+)?([+-]\d\d:\d\d)?)"), "<time>"},
      {std::regex(R"(\b\d+:\d\d(:\d\d)? (elapsed|left))"), "<duration> $2"},
      {std::regex(R"(\b\d+(\.\d+)? s\b)"), "<seconds> s"},
  };
  for (const auto& [pattern, replacement] : rules) text = std::regex_replace(text, pattern, replacement);
  return text;
}

// Every expected line in order among the actual ones; "..." skips any number.
std::string missingLine(const std::string& expected, const std::string& actual) {
  std::vector<std::string> lines;
  std::istringstream a(steady(actual));
  for (std::string l; std::getline(a, l);) lines.push_back(l);
  std::istringstream e(steady(expected));
  std::size_t at = 0;
  // The expected lines may begin anywhere in the output.
  bool skip = true;
  for (std::string want; std::getline(e, want);) {
    if (want == "...") {
      skip = true;
      continue;
    }
    if (skip) {
      while (at < lines.size() && lines[at] != want) ++at;
    }
    if (at >= lines.size() || lines[at] != want) return want;
    ++at;
    skip = false;
  }
  return {};
}

class ReadmeTest : public ::testing::Test {
 protected:
  // The office's machine: the program installed in /opt/qev, the data and
  // documents folders, the ODBC driver registered; its server sql01 with the
  // database Kanzlei at 26.02.22 (the built-in scenario), the login dbupdate.
  void SetUp() override {
    readme_ = testsupport::readFile(fs::path(SOURCE_DIR) / "README.md");
    ASSERT_FALSE(readme_.empty());
    root_ = dir_.path() / "root";
    for (const char* folder : {"tmp", "etc", "srv/kanzlei/dokumente", "srv/kanzlei/daten"})
      fs::create_directories(root_ / folder);
    const auto install = testsupport::runProgram("cmake --install " + std::string(BUILD_DIR) +
                                                     " --component dbupdate --prefix " + (root_ / "opt/qev").string(),
                                                 dir_);
    ASSERT_EQ(install.exitCode, 0) << install.out << install.err;
    fs::copy_file("/etc/odbcinst.ini", root_ / "etc/odbcinst.ini");

    framework::Scenario scenario = framework::parseScenario(framework::defaultScenarioText(), "<default scenario>");
    scenario.from = 260222;
    std::string ini;
    for (const auto& [section, keys] : scenario.datenIni) {
      ini += "[" + section + "]\n";
      for (const auto& [key, value] : keys) ini += key + "=" + value + "\n";
    }
    writeFile(root_ / "srv/kanzlei/daten/daten.ini", ini);
    endpoint::SqlServerEndpoint::Options options;
    options.password = "Geheim-2602";
    options.serverName = "SQL01";
    server_ = std::make_unique<endpoint::SqlServerEndpoint>(options);
    server_->addDatabase("Kanzlei", scenario);
    port_ = server_->port();
  }

  // The machine's paths inside the folder, the server on loopback.
  std::string toSandbox(const std::string& text) const {
    std::string out = text;
    for (const char* path : {"/srv/", "/etc/qev/", "/opt/qev", "/etc/odbc.ini"}) {
      const std::string p = path;
      out = replaceAll(out, p, (root_ / p.substr(1)).string() + (p.ends_with("/") ? "/" : ""));
    }
    out = replaceAll(out, "build/bin/", std::string(BUILD_DIR) + "/bin/");
    out = replaceAll(out, "cmake --install build ", "cmake --install " + std::string(BUILD_DIR) + " ");
    out = replaceAll(out, "Server=sql01.kanzlei.local;Port=1433", "Server=127.0.0.1;Port=" + std::to_string(port_));
    out = replaceAll(out, "Server = sql01.kanzlei.local\nPort = 1433", "Server = 127.0.0.1\nPort = " + std::to_string(port_));
    return out;
  }
  std::string fromSandbox(const std::string& text) const {
    std::string out = replaceAll(text, root_.string() + "/", "/");
    out = replaceAll(out, "Server=127.0.0.1;Port=" + std::to_string(port_), "Server=sql01.kanzlei.local;Port=1433");
    return out;
  }

  testsupport::TempDir dir_{"dbupdate-readme"};
  std::unique_ptr<endpoint::SqlServerEndpoint> server_;
  fs::path root_;
  std::string readme_;
  int port_ = 1433;
};

// The processes of a session still running.
std::vector<pid_t> processesOfSession(pid_t session) {
  std::vector<pid_t> found;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(entry.path() / "stat");
    std::string stat;
    std::getline(in, stat);
    const auto close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream fields(stat.substr(close + 1));
    std::string state;
    long parent = 0, group = 0, sid = 0;
    if (fields >> state >> parent >> group >> sid && sid == session && state != "Z")
      found.push_back(static_cast<pid_t>(std::stol(name)));
  }
  return found;
}

// What a block started must have ended with it: a process an example leaves
// behind stays behind for the reader too. Ended here, so the test leaves none.
std::vector<pid_t> leftBehind(pid_t session) {
  std::vector<pid_t> left = processesOfSession(session);
  for (int i = 0; i < 50 && !left.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    left = processesOfSession(session);
  }
  for (pid_t pid : left) ::kill(pid, SIGKILL);
  return left;
}

TEST_F(ReadmeTest, EveryCommandRunsAndPrintsWhatTheReadmeShows) {
  const std::string ci = testsupport::readFile(fs::path(SOURCE_DIR) / ".ci" / "run");
  std::size_t ran = 0;
  // What a reader exported in one block holds in the blocks after it, as in one shell.
  std::string exports;
  for (const Block& b : readmeBlocks(readme_)) {
    const std::string where = "README.md:" + std::to_string(b.line);
    if (!b.file.empty()) {
      const fs::path target = toSandbox(b.file);
      fs::create_directories(target.parent_path());
      writeFile(target, toSandbox(b.text));
      continue;
    }
    if (b.kind != "sh") continue;
    if (b.byCi) {
      for (const auto& command : commandsOf(b.text))
        EXPECT_NE(ci.find(command), std::string::npos) << where << ": .ci/run does not run " << command;
      continue;
    }
    const fs::path script = dir_.path() / "block.sh";
    const fs::path sessionFile = dir_.path() / "session";
    fs::remove(sessionFile);
    writeFile(script, "echo $$ > " + sessionFile.string() + "\nset -eo pipefail\ncd " + root_.string() + "\n" +
                          exports + toSandbox(b.text));
    for (const auto& command : commandsOf(b.text))
      if (command.starts_with("export ")) exports += toSandbox(command) + "\n";
    const std::string env = "PATH=" + (root_ / "opt/qev/bin").string() + ":$PATH TMPDIR=" + (root_ / "tmp").string() +
                            " ODBCSYSINI=" + (root_ / "etc").string() + " HOME=" + root_.string();
    // In a session of its own (bash leads it), to find what the block left running.
    const auto r = testsupport::runProgram("env " + env + " setsid --wait bash " + script.string(), dir_);
    ++ran;
    const pid_t session = static_cast<pid_t>(std::stol("0" + testsupport::readFile(sessionFile)));
    ASSERT_GT(session, 0) << where;
    EXPECT_EQ(leftBehind(session), std::vector<pid_t>{}) << where << ": the block leaves processes running\n" << b.text;
    // DBU_README_SHOW=1 prints what each block printed, to write the README's examples from.
    if (const char* show = std::getenv("DBU_README_SHOW"); show && std::string(show) == "1")
      std::cout << where << ":\n" << fromSandbox(r.out + r.err) << "\n";
    EXPECT_EQ(r.exitCode, b.exitCode) << where << "\n" << b.text << "\n" << r.out << r.err;
    if (!b.output.empty()) {
      const std::string missing = missingLine(b.output, fromSandbox(r.out + r.err));
      EXPECT_EQ(missing, "") << where << ": the output lacks this line\n" << fromSandbox(r.out + r.err);
    }
  }
  EXPECT_GT(ran, 5u);
}

}  // namespace
