// The child the Process tests start: "args" writes its arguments one per
// line, "env NAME" the variable's value or "(unset)", "exit N" ends with N,
// "wait" waits for a stop request and writes which came.
#include <chrono>
#include <iostream>
#include <string>
#include <thread>

#include "platform/Environment.h"
#include "platform/StopSignals.h"

int main(int argc, char** argv) {
  const std::string what = argc > 1 ? argv[1] : "";
  if (what == "args")
    for (int i = 2; i < argc; ++i) std::cout << argv[i] << "\n";
  if (what == "env" && argc > 2) std::cout << platform::environmentVariable(argv[2]).value_or("(unset)") << "\n";
  if (what == "exit" && argc > 2) return std::stoi(argv[2]);
  if (what == "wait") {
    platform::StopSignals stop;
    std::cout << "waiting" << std::endl;
    while (!platform::StopSignals::pending()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::cout << "stopped by " << platform::StopSignals::describe(platform::StopSignals::pending()) << "\n";
  }
  return 0;
}
