// Splitting speed of CScriptRunner on large generated scripts. Compare the
// bytes/second of the sizes: splitting must stay linear in the script's length.
// Collecting also measures the allocator: after each reset glibc may hand the
// freed statements back to the system, so their pages are faulted in again.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "scripts/CScriptRunner.h"

namespace {

// One batch of about twenty lines in the style of the embedded migration
// scripts: line and block comments, tab indentation, a checked CREATE line.
void appendBatch(std::string& out, std::size_t n) {
  const std::string id = std::to_string(n);
  out += "-- Schritt " + id + ": Einstellungen ergaenzen\r\n";
  out += "IF NOT EXISTS (SELECT 1 FROM dbo.Einstellungen WHERE Name = 'Key" + id + "')\r\n";
  out += "BEGIN\r\n";
  out += "\tINSERT INTO dbo.Einstellungen (Id, Name, Wert, Bereich)\r\n";
  out += "\tVALUES (" + id + ", 'Key" + id + "', 'Wert /* kein Kommentar */', 'SYSTEM')\r\n";
  out += "END\r\n";
  out += "/* Die folgende Aenderung betrifft alle Mandanten\r\n";
  out += "   und wird nur einmal ausgefuehrt. */\r\n";
  out += "UPDATE dbo.Mandanten SET Status = 2, Geaendert = GETDATE()\r\n";
  out += "  WHERE Status = 1 AND MandantId > " + id + " -- nur aktive\r\n";
  out += "\r\n";
  out += "IF dbo.ColumnExists('Dokumentvorlagen', 'Kategorie') = 0\r\n";
  out += "\tALTER TABLE dbo.Dokumentvorlagen ADD Kategorie INT NULL\r\n";
  out += "GO\r\n";
  out += "CREATE PROCEDURE [dbo].[SYSp_Pflege" + id + "]\r\n";
  out += "\t@Id INT\r\n";
  out += "AS\r\n";
  out += "BEGIN\r\n";
  out += "\tSET NOCOUNT ON;\r\n";
  out += "\tSELECT Id, Name, Wert FROM dbo.Einstellungen WHERE Id >= @Id ORDER BY Name;\r\n";
  out += "END\r\n";
  out += "GO\r\n";
}

const std::string& script(std::size_t bytes) {
  static std::map<std::size_t, std::string> cache;
  std::string& text = cache[bytes];
  if (text.empty()) {
    text.reserve(bytes + 2048);
    for (std::size_t n = 1; text.size() < bytes; ++n) appendBatch(text, n);
  }
  return text;
}

void split(benchmark::State& state, bool collect) {
  const std::string& text = script(static_cast<std::size_t>(state.range(0)));
  dbu::CScriptRunner runner;
  runner.pbSaveStatementsInCollection(collect);
  std::string message;
  for (auto _ : state) {
    runner.gbStart(text, true, message);
    state.PauseTiming();
    const std::vector<std::string>* list = runner.poStatementsCollection();
    if (list) state.counters["statements"] = static_cast<double>(list->size());
    runner.gResetStatementsCollection();
    state.ResumeTiming();
  }
  if (!message.empty()) state.SkipWithError("dbo check failed on the generated script");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(text.size()));
}

void BM_SplitCheckOnly(benchmark::State& state) { split(state, false); }
void BM_SplitCollecting(benchmark::State& state) { split(state, true); }

constexpr std::int64_t kMiB = 1 << 20;

BENCHMARK(BM_SplitCheckOnly)->Arg(10 * kMiB)->Arg(100 * kMiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SplitCollecting)->Arg(10 * kMiB)->Arg(100 * kMiB)->Unit(benchmark::kMillisecond);

}  // namespace
