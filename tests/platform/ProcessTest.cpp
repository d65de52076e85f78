/*
 * Starts the ProcessChild helper through Process and checks what crosses to it: arguments, exit
 * codes, an environment given entry by entry, and a stop request. Each test gets its own folder
 * under the temp directory, named by process id and test name. The child's output goes to
 * output.txt in that folder, and the tests read it back during or after the run. TearDown removes
 * the folder.
 */
#include "platform/Process.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "platform/DynamicLibrary.h"
#include "platform/Environment.h"

namespace fs = std::filesystem;

namespace {

// Binary mode keeps line ends as the child wrote them.
std::string readFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class ProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() /
              ("platform-process-" + std::to_string(platform::processId()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  // The environment starts as a copy of the parent's entries, so a test shapes it by adding or
  // erasing entries. Output always goes to the same file in the test's folder.
  platform::ChildSpec child(std::vector<std::string> arguments) {
    platform::ChildSpec spec;
    // Beside the test program: the same under an emulator, whose paths are not this machine's.
    spec.program = platform::programFile().parent_path() / PROCESS_CHILD_NAME;
    spec.arguments = std::move(arguments);
    spec.environment = platform::environmentEntries();
    spec.output = folder_ / "output.txt";
    return spec;
  }
  std::string output() { return readFile(folder_ / "output.txt"); }

  fs::path folder_;
};

TEST_F(ProcessTest, ArgumentsReachTheChildAsGiven) {
  // A trailing backslash, quotes, an empty string, umlauts, a backslash before a quote and a blank
  // inside an option must each arrive as one unchanged argument.
  const std::vector<std::string> args{"C:\\Meine Daten\\", "say \"hi\"", "", "Büro Süd", "a\\\"b", "--x=1 2"};
  std::vector<std::string> all{"args"};
  all.insert(all.end(), args.begin(), args.end());
  auto p = platform::Process::start(child(all));
  const auto status = p.wait();
  // A normal exit sets code. The exit-code test below also shows that signal stays empty then.
  ASSERT_TRUE(status.code);
  EXPECT_EQ(*status.code, 0);
  std::string expected;
  for (const auto& a : args) expected += a + "\n";
  EXPECT_EQ(output(), expected);
}

TEST_F(ProcessTest, ExitCodeComesBack) {
  // Codes beyond 0 and 1 show the value itself comes back, not just success or failure.
  for (int code : {0, 1, 3, 4}) {
    auto p = platform::Process::start(child({"exit", std::to_string(code)}));
    const auto status = p.wait();
    ASSERT_TRUE(status.code) << code;
    EXPECT_EQ(*status.code, code);
    EXPECT_FALSE(status.signal) << code;
    // Once wait has returned, running() must report false.
    EXPECT_FALSE(p.running());
  }
}

TEST_F(ProcessTest, TheChildGetsTheEnvironmentGivenAndNoOther) {
  auto spec = child({"env", "DBU_PLATFORM_TEST"});
  // The added entry reaches the child, and its UTF-8 value comes back byte for byte.
  spec.environment.push_back("DBU_PLATFORM_TEST=Grüße");
  platform::Process::start(spec).wait();
  EXPECT_EQ(output(), "Grüße\n");

  platform::setEnvironmentVariable("DBU_PLATFORM_TEST_PARENT", "x");
  spec = child({"env", "DBU_PLATFORM_TEST_PARENT"});
  // The variable just set in the parent would be inherited through environmentEntries(). Erasing
  // it from the spec shows the child sees only the listed entries, not the parent's live
  // environment.
  std::erase_if(spec.environment, [](const std::string& e) { return e.starts_with("DBU_PLATFORM_TEST_PARENT="); });
  platform::Process::start(spec).wait();
  platform::removeEnvironmentVariable("DBU_PLATFORM_TEST_PARENT");
  EXPECT_EQ(output(), "(unset)\n");
}

TEST_F(ProcessTest, PollIsEmptyWhileTheChildRunsAndAStopRequestEndsIt) {
  auto p = platform::Process::start(child({"wait"}));
  // Asked only once it waits, so that the request finds its handler.
  while (output().find("waiting") == std::string::npos) {
    // The assertion ends the test if the child exits before it writes "waiting".
    ASSERT_FALSE(p.poll()) << output();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_FALSE(p.poll());
  // The child answers the request by writing "stopped by …" and exiting with 0.
  p.requestStop();
  const auto status = p.wait();
  ASSERT_TRUE(status.code);
  EXPECT_EQ(*status.code, 0);
  EXPECT_NE(output().find("stopped by "), std::string::npos) << output();
}

TEST_F(ProcessTest, AProgramThatCannotStartRaises) {
  auto spec = child({});
  spec.program = folder_ / "no such program";
  // A program that does not exist makes start throw instead of returning a Process.
  EXPECT_THROW(platform::Process::start(spec), std::system_error);
}

}  // namespace
