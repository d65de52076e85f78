// Splitting speed beside the machine's limit: the splitter on large generated
// scripts in memory, in its check-only mode (counting batches) and handing
// every batch on, and the authoring check, next to a memchr line count of the
// same text. After the benchmarks a
// table gives each one's bytes/s and how many times slower than the line
// count it is. Compare the sizes too: splitting must stay linear.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "automation/Codepage.h"
#include "bench/ScriptText.h"
#include "scripts/CScriptRunner.h"
#include "scripts/ScriptCheck.h"
#include "scripts/ScriptSplitter.h"

namespace {

// The generated script as the runner receives it (UTF-8).
const std::string& script(std::size_t bytes) {
  static std::map<std::size_t, std::string> cache;
  std::string& text = cache[bytes];
  if (text.empty()) text = automation::cp1252ToUtf8(bench::scriptOfSize(bytes));
  return text;
}

void setBytes(benchmark::State& state, const std::string& text) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(text.size()));
}

void BM_MemchrLineCount(benchmark::State& state) {
  const std::string& text = script(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    std::size_t lines = 0;
    const char* p = text.data();
    const char* const end = p + text.size();
    while (const void* lf = std::memchr(p, '\n', static_cast<std::size_t>(end - p))) {
      ++lines;
      p = static_cast<const char*>(lf) + 1;
    }
    benchmark::DoNotOptimize(lines);
  }
  setBytes(state, text);
}

void BM_SplitCheckOnly(benchmark::State& state) {
  const std::string& text = script(static_cast<std::size_t>(state.range(0)));
  std::string message;
  for (auto _ : state) {
    const std::size_t batches = dbu::script::countBatches(text, message);
    state.counters["statements"] = static_cast<double>(batches);
  }
  if (!message.empty()) state.SkipWithError("dbo check failed on the generated script");
  setBytes(state, text);
}

// Every batch put together and handed on, as the runner and dbupdate receive them.
void BM_SplitCollecting(benchmark::State& state) {
  const std::string& text = script(static_cast<std::size_t>(state.range(0)));
  std::string message;
  for (auto _ : state) {
    std::size_t batches = 0, bytes = 0;
    message = dbu::script::split(text, [&](std::string_view s) {
      benchmark::DoNotOptimize(s.data());
      ++batches;
      bytes += s.size();
    });
    benchmark::DoNotOptimize(bytes);
    state.counters["statements"] = static_cast<double>(batches);
  }
  if (!message.empty()) state.SkipWithError("dbo check failed on the generated script");
  setBytes(state, text);
}

// The authoring check on the same text: it reads the script as SQL Server
// does beside the splitter's rules, so it looks at more bytes.
void BM_Check(benchmark::State& state) {
  const std::string& text = script(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    std::size_t findings = 0;
    dbu::script::checkScript(text, dbu::script::TextEncoding::Utf8, [&](const dbu::script::Finding&) { ++findings; });
    state.counters["findings"] = static_cast<double>(findings);
  }
  setBytes(state, text);
}

// A text of break markers without a single line feed, each one a finding:
// time must grow with the size, not with its square.
void BM_CheckMarkersWithoutLineFeed(benchmark::State& state) {
  std::string text;
  while (text.size() < static_cast<std::size_t>(state.range(0))) text += "SELECT 1>>VBCRLF<<";
  for (auto _ : state) {
    std::size_t findings = 0;
    dbu::script::checkScript(text, dbu::script::TextEncoding::Utf8, [&](const dbu::script::Finding&) { ++findings; });
    state.counters["findings"] = static_cast<double>(findings);
  }
  setBytes(state, text);
}

// Through CScriptRunner. Collecting copies every batch into the statement
// list and so also measures the allocator: after each reset glibc may hand
// the freed statements back to the system, whose pages are faulted in again.
void runner(benchmark::State& state, bool collect) {
  const std::string& text = script(static_cast<std::size_t>(state.range(0)));
  dbu::CScriptRunner runner;
  runner.pbSaveStatementsInCollection(collect);
  std::string message;
  for (auto _ : state) {
    runner.gbStart(text, true, message);
    state.PauseTiming();
    runner.gResetStatementsCollection();
    state.ResumeTiming();
  }
  if (!message.empty()) state.SkipWithError("dbo check failed on the generated script");
  setBytes(state, text);
}

void BM_RunnerCheckOnly(benchmark::State& state) { runner(state, false); }
void BM_RunnerCollecting(benchmark::State& state) { runner(state, true); }

constexpr std::int64_t kMiB = 1 << 20;

BENCHMARK(BM_MemchrLineCount)->Arg(10 * kMiB)->Arg(100 * kMiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SplitCheckOnly)->Arg(10 * kMiB)->Arg(100 * kMiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SplitCollecting)->Arg(10 * kMiB)->Arg(100 * kMiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Check)->Arg(10 * kMiB)->Arg(100 * kMiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CheckMarkersWithoutLineFeed)->Arg(10 * kMiB)->Arg(100 * kMiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RunnerCheckOnly)->Arg(10 * kMiB)->Arg(100 * kMiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RunnerCollecting)->Arg(10 * kMiB)->Arg(100 * kMiB)->Unit(benchmark::kMillisecond);

// The console report, then bytes/s and the ratio to the line count of the same size.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred || run.run_type != Run::RT_Iteration) continue;
      const auto bytes = run.counters.find("bytes_per_second");
      if (bytes == run.counters.end()) continue;
      rows_.push_back({run.benchmark_name(), bytes->second.value});
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    std::map<std::string, double> lineCount;  // size argument -> bytes/s
    for (const auto& r : rows_)
      if (r.name.starts_with("BM_MemchrLineCount/")) lineCount[argument(r.name)] = r.bytesPerSecond;
    std::printf("\n%-36s %12s %14s\n", "benchmark", "MB/s", "x line count");
    for (const auto& r : rows_) {
      const auto base = lineCount.find(argument(r.name));
      std::printf("%-36s %12.0f %14.2f\n", r.name.c_str(), r.bytesPerSecond / 1e6,
                  base == lineCount.end() ? 0.0 : base->second / r.bytesPerSecond);
    }
    std::fflush(stdout);
  }

 private:
  struct Row {
    std::string name;
    double bytesPerSecond;
  };
  static std::string argument(const std::string& name) { return name.substr(name.find('/') + 1); }
  std::vector<Row> rows_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
