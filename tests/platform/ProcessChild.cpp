// The child the Process tests start: "args" writes its arguments one per
// line, "env NAME" the variable's value or "(unset)", "exit N" ends with N,
// "wait" waits for a stop request and writes which came.
#include <chrono>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "platform/Environment.h"
#include "platform/StopSignals.h"
#include "platform/Terminal.h"

int main(int argc, char** argv) {
  platform::prepareStandardStreams();
  const std::vector<std::string> args = platform::programArguments(argc, argv);
  const std::string what = args.size() > 1 ? args[1] : "";
  if (what == "args")
    for (std::size_t i = 2; i < args.size(); ++i) std::cout << args[i] << "\n";
  if (what == "env" && args.size() > 2) std::cout << platform::environmentVariable(args[2]).value_or("(unset)") << "\n";
  if (what == "exit" && args.size() > 2) return std::stoi(args[2]);
  if (what == "wait") {
    platform::StopSignals stop;
    std::cout << "waiting" << std::endl;
    while (!platform::StopSignals::pending()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::cout << "stopped by " << platform::StopSignals::describe(platform::StopSignals::pending()) << "\n";
  }
  return 0;
}
