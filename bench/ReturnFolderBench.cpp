// The e-invoice status reset of office-organisation build 1 with many
// cancelled invoices against one large return folder: 2,000 invoices of the
// first pass, every second with its return file, in a folder of 20,000 files.
// The folder lies on disk (BM_ReturnFolderOnDisk) or is listed by a dry run's
// scenario (BM_ReturnFolderListed). Each iteration runs the whole task once,
// as one update does; the goal is well under a second.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "areas/korg/CDBUpdate_KOrg.h"
#include "errors/ComponentInfo.h"
#include "suite/ScriptedSession.h"
#include "suite/SuiteRegistration.h"

namespace {

namespace fs = std::filesystem;
using automation::Variant;

constexpr int kInvoices = 2000;
constexpr int kFiles = 20000;
const char* const kFolder = "1/2025/Rechnungen/VRP_Rueck";

std::string fileName(int n) { return "RG-" + std::to_string(n) + "_vrp_rueck_1.xml"; }

// Invoice i has the number RG-<20 i>: those below 20,000 have their file.
Variant firstPassRows() {
  std::vector<std::vector<Variant>> rows;
  rows.reserve(kInvoices);
  for (int i = 0; i < kInvoices; ++i)
    rows.push_back({Variant(10000 + i), Variant(2025), Variant(1), Variant(0),
                    Variant("RG-" + std::to_string(20 * i))});
  return suite::ScriptedSession::rows(rows);
}

class Documents {
 public:
  explicit Documents(bool onDisk) {
    std::random_device rd;
    root_ = fs::temp_directory_path() / ("return_folder_bench_" + std::to_string(rd()));
    config_.documentsRoot = root_;
    config_.quiet = true;
    if (onDisk) {
      fs::create_directories(root_ / kFolder);
      for (int n = 0; n < kFiles; ++n) std::ofstream(root_ / kFolder / fileName(n)) << "x";
    } else {
      for (int n = 0; n < kFiles; ++n) config_.documentFiles.push_back(std::string(kFolder) + "/" + fileName(n));
    }
  }
  ~Documents() {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  const suite::SuiteConfig& config() const { return config_; }

 private:
  fs::path root_;
  suite::SuiteConfig config_;
};

void runStatusReset(benchmark::State& state, bool onDisk) {
  dbu::setComponentNameForTesting("QEVyDBU2602");
  const Documents documents(onDisk);
  auto log = std::make_shared<suite::CallLog>();
  log->setKeepRecords(false);
  const auto registration = suite::registerSuiteClasses(documents.config(), log);

  auto session = std::make_shared<suite::ScriptedSession>(log);
  session->setKeepTranscript(false);
  const auto firstPass = suite::StatementMatch::pattern("WHERE rv\\.Rg_Storno = -1 ");
  session->answerExists(firstPass, true);
  session->answerRows(firstPass, firstPassRows());

  dbu::CDBUpdate_KOrg area;
  area.fConstructor(session);
  std::size_t resets = 0;
  for (auto _ : state) {
    const std::size_t before = session->executedStatements();
    std::vector<Variant> args(1);
    const Variant done = area.invoke("gbUpdateBuild1", automation::CallKind::Method, args);
    if (!done.toBool()) state.SkipWithError("build 1 failed");
    resets = session->executedStatements() - before;
  }
  // Half the invoices have no return file: their status is reset.
  if (resets != kInvoices / 2) state.SkipWithError("unexpected number of status resets");
  state.counters["invoices/s"] = benchmark::Counter(kInvoices, benchmark::Counter::kIsIterationInvariantRate);
  area.fDestructor();
}

void BM_ReturnFolderOnDisk(benchmark::State& state) { runStatusReset(state, true); }
void BM_ReturnFolderListed(benchmark::State& state) { runStatusReset(state, false); }

BENCHMARK(BM_ReturnFolderOnDisk)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReturnFolderListed)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
