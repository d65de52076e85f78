// Reading scenario files: many answer rules, and one long text value ahead of
// them. Compare the bytes/second of the sizes: reading must stay linear.
#include <benchmark/benchmark.h>

#include <string>

#include "framework/Scenario.h"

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
BENCHMARK(BM_LongValueThenRules)->Arg(1 << 20)->Arg(16 << 20)->Unit(benchmark::kMillisecond);

}  // namespace
