// Searching text without regard to case, and reading and masking connection
// texts: time linear in the text whatever it holds (a key of millions of
// 'k' once made every search for "key" scan the rest of the text again).
#include <benchmark/benchmark.h>

#include <string>

#include "automation/Text.h"
#include "suite/ConnectionText.h"

namespace {

void BM_IFindManyCandidatesOfOneCase(benchmark::State& state) {
  const std::string text(static_cast<std::size_t>(state.range(0)) << 20, 'k');
  for (auto _ : state) benchmark::DoNotOptimize(automation::ifind(text, "KEY"));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_IFindManyCandidatesOfOneCase)->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond);

void BM_RedactConnectionText(benchmark::State& state) {
  // Attributes with braced secrets, then one long key of 'k' (a candidate for "key" at every byte).
  const auto size = static_cast<std::size_t>(state.range(0));
  std::string text;
  while (text.size() + 22 <= size / 2) text += "Server=db;PWD={a;}}b};";
  text += std::string(size - text.size() - 2, 'k') + "=v";
  for (auto _ : state) benchmark::DoNotOptimize(suite::redactConnectionText(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_RedactConnectionText)->Arg(1 << 10)->Arg(suite::kMaxConnectionText);

}  // namespace
