#include "framework/component/Interruption.h"

#include <cstdio>
#include <iostream>

#include "framework/component/TemporaryFolder.h"

namespace framework {

Interruption::Interruption() {
  // The folders' handlers first, so that they are what a second signal reaches.
  TemporaryFolder::removeOnSignals();
  signals_ = std::make_unique<platform::StopSignals>();
}

Interruption::~Interruption() = default;

int Interruption::pending() { return platform::StopSignals::pending(); }

std::string Interruption::describe(int signal) { return platform::StopSignals::describe(signal); }

void Interruption::endBySignal() {
  const int signal = pending();
  if (signal == 0) return;
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  platform::StopSignals::endBy(signal);
}

}  // namespace framework
