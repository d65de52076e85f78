// The scenario reader on any bytes: it reads a scenario or rejects the text
// with an error that names file, line and column. Anything else (a crash, an
// error of another kind, one without its position) aborts.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "framework/inputs/Scenario.h"

namespace {

constexpr std::string_view kFile = "fuzz.json";

[[noreturn]] void fault(const std::string& what) {
  std::fprintf(stderr, "scenario fuzz: %s\n", what.c_str());
  std::abort();
}

// "<file>:<line>:<column>: <what>", line and column from 1.
bool namesPosition(std::string_view message) {
  if (!message.starts_with(kFile) || message.size() <= kFile.size() || message[kFile.size()] != ':') return false;
  std::size_t at = kFile.size() + 1;
  for (int field = 0; field < 2; ++field) {
    const std::size_t digits = at;
    while (at < message.size() && std::isdigit(static_cast<unsigned char>(message[at]))) ++at;
    if (at == digits || message[digits] == '0' || at >= message.size() || message[at] != ':') return false;
    ++at;
  }
  return message.substr(at).starts_with(" ") && message.size() > at + 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    framework::parseScenario(text, std::string(kFile));
  } catch (const framework::ScenarioError& e) {
    if (!namesPosition(e.what())) fault(std::string("a rejection without file, line and column: ") + e.what());
  } catch (const std::exception& e) {
    fault(std::string("a rejection that is no scenario error: ") + e.what());
  } catch (...) {
    fault("a rejection that is no scenario error");
  }
  return 0;
}
