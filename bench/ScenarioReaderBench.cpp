// Reading scenario files: many answer rules, one long text value ahead of
// them, and one object with many members (each name checked against the
// others). Compare the bytes/second of the sizes: reading must stay linear.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "framework/inputs/Scenario.h"

namespace {

std::string scenarioText(std::size_t rules, std::size_t dataPathLength) {
  std::string text = "{\n  \"session\": {\"dataPath\": \"/" + std::string(dataPathLength, 'd') +
                     "/\"},\n  \"answers\": [\n";
  for (std::size_t i = 0; i < rules; ++i) {
    text += "    {\"operation\": \"GetValue\", \"exact\": \"SELECT Ein_Wert FROM Einstellungen WHERE Ein_Name = 'K" +
            std::to_string(i) + "'\", \"answer\": " + std::to_string(i) + "}";
    text += i + 1 < rules ? ",\n" : "\n";
  }
  return text + "  ]\n}\n";
}

void BM_ManyRules(benchmark::State& state) {
  const std::string text = scenarioText(static_cast<std::size_t>(state.range(0)), 16);
  for (auto _ : state) benchmark::DoNotOptimize(framework::parseScenario(text, "bench.json"));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ManyRules)->Arg(1000)->Arg(16000)->Arg(64000)->Unit(benchmark::kMillisecond);

void BM_LongValueThenRules(benchmark::State& state) {
  const std::string text = scenarioText(1000, static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(framework::parseScenario(text, "bench.json"));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
// Up to the longest string a scenario may hold: "/d...d/", 1 MiB.
BENCHMARK(BM_LongValueThenRules)->Arg(64 << 10)->Arg((1 << 20) - 2)->Unit(benchmark::kMillisecond);

// {"texts": {"1": "t", "2": "t", ...}}: 160,000 names are 2.2 MB.
void BM_ManyMemberNames(benchmark::State& state) {
  std::string text = "{\"texts\": {";
  for (std::int64_t i = 1; i <= state.range(0); ++i)
    text += (i > 1 ? ", \"" : "\"") + std::to_string(i) + "\": \"t\"";
  text += "}}\n";
  for (auto _ : state) benchmark::DoNotOptimize(framework::parseScenario(text, "bench.json"));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ManyMemberNames)->Arg(10000)->Arg(160000)->Unit(benchmark::kMillisecond);

}  // namespace
