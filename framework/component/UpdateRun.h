// UpdateRun: one update as `plan` and `run` carry it out. It registers the
// suite's objects with the installation's settings (and the installation's
// own implementations from its server registry), shows progress through a
// ConsoleHost, writes the update log, drives the component, and ends the run
// one of three ways, each with its closing log line and exit code:
//
//   succeeded   the summary on standard output
//   failed      the error with its whole chain on standard error and in the
//               log, then one line in plain words: what failed, where the
//               database stands, what to do
//   refused     the reason on standard error and in the log; nothing was run
//   interrupted stopped from outside (Interruption) at a safe point: on
//               standard error and in the log in plain words, where it
//               stopped, where the database stands, that the next run resumes
//
// The two commands differ only in the session, in whether anything is
// written, and in what they check before the update.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "automation/ComError.h"
#include "automation/Event.h"
#include "framework/component/ComponentLoader.h"
#include "framework/inputs/InstallationSettings.h"
#include "framework/outputs/RunOutputs.h"
#include "framework/outputs/UpdateLog.h"
#include "framework/progress/ConsoleHost.h"
#include "host/DBUSession.h"
#include "host/IDBUpdate.h"
#include "suite/CallLog.h"
#include "suite/SuiteConfig.h"
#include "suite/SuiteRegistration.h"

namespace framework {

// Number, every source line and the description, as dbupdate prints an error,
// under "Update failed" or another `heading`.
void printError(std::ostream& err, const automation::ComError& error);
void printError(std::ostream& err, const automation::ComError& error, std::string_view heading);

// Display text of a version as the component writes it: 260224 -> 26.02.24.
std::string versionText(std::int32_t version);

// The suite's objects, or the installation's own where its server registry
// (none: empty path) lists them; raises UsageError when it cannot be read.
suite::SuiteRegistration registerForInstallation(suite::SuiteConfig config, std::shared_ptr<suite::CallLog> log,
                                                const std::filesystem::path& installationRegistry);

// The --log and --trace files; raises UsageError when one cannot be opened,
// or is one of the command's `inputs` or the other output.
std::unique_ptr<RunOutputs> openOutputs(const std::string& logFile, const std::string& traceFile,
                                        suite::CallLog& log, const std::vector<NamedFile>& inputs);

// What a run knows when an update fails.
struct FailureContext {
  bool dryRun = false;
  std::string failedBuild;                 // "26.02.23"; empty when no build had started
  std::optional<std::int32_t> recorded;    // the version recorded now; none: no record
  std::int32_t releaseBase = 0;            // 260200
  std::int32_t newest = 0;                 // 260224, the component's newest build; 0: not known
  std::string componentName;               // QEVyDBU2602, to find the task in the source
  bool failedBuildRecorded = false;        // the failure came after the failed build's record
  bool connectionLost = false;             // whether the server ran the last batch is unknown
};

// "Build 26.02.23 failed in CDBUpdate_SQL.gUpdateBuild(260223): <message>
// (statement: ALTER TABLE ...). The database is recorded at 26.02.22. Fix the
// cause and run again; the update resumes at 26.02.23."
std::string describeFailure(const automation::ComError& error, const FailureContext& context);

// "Interrupted by SIGINT (Ctrl-C) in build 26.02.5, before: Aktualisiere Daten -
// Person_v4. The database is recorded at 26.02.4. Run the same command again;
// the update resumes at 26.02.5." `stop` null: before the update began.
std::string describeInterruption(int signal, const ConsoleHost::Stop* stop, const FailureContext& context);

class UpdateRun {
 public:
  struct Setup {
    std::string command;  // "plan" or "run"
    bool dryRun = true;
    std::string library;  // empty: beside dbupdate
    bool useRegistry = false;
    // How progress is shown: live on a terminal, else plain; quiet or verbose.
    DisplayStyle style = DisplayStyle::Plain;
    DisplayOptions display;
    // The installation's server registry, read for its own implementations.
    std::filesystem::path installationRegistry = automation::ServerRegistry::defaultPath();
  };

  // Registers the suite's objects with `config` (its message sink is set
  // here). Raises UsageError when the installation's registry is unreadable.
  UpdateRun(Setup setup, suite::SuiteConfig config, std::shared_ptr<suite::CallLog> log,
            RunOutputs& outputs, std::ostream& out, std::ostream& err);
  ~UpdateRun();
  UpdateRun(const UpdateRun&) = delete;
  UpdateRun& operator=(const UpdateRun&) = delete;

  UpdateLog& log() { return updateLog_; }
  std::ostream& out() { return out_; }
  ConsoleHost& host() { return *host_; }
  std::shared_ptr<ConsoleHost> hostPtr() { return host_; }
  ComponentLoader& loader() { return loader_; }
  const suite::SuiteRegistration& registration() const { return registration_; }

  // The header: program and component, command, start time, `lines` (the
  // connection or the scenario), the settings and the implementations.
  void header(const std::vector<std::string>& lines, const InstallationSettings& settings);

  struct Versions {
    std::int32_t from = 0;
    std::int32_t newest = 0;
    std::int32_t target = 0;
    std::int32_t builds = 0;  // what plTasks says
  };
  // The component's newest build: the release's first version plus what
  // plTasks says for it (which touches neither host nor session). Raises ComError.
  std::int32_t newestBuild();

  // Hands the component the host and the session and asks
  // plTasks; prints "Update from ... to ..." and logs it with where `from`
  // came from. Raises ComError.
  Versions prepare(std::shared_ptr<host::DBUSession> session, std::int32_t from, const std::string& fromOrigin,
                   std::optional<std::int32_t> target);
  // gDBU and gDestructor. Raises ComError.
  void update(const Versions& versions);

  // The newest build the schema helper recorded in this run, else `before`.
  std::optional<std::int32_t> recorded(std::optional<std::int32_t> before) const;

  int succeeded();
  // `connectionLost`: the connection broke, so where the database stands is not known.
  int failed(const automation::ComError& error, int exitCode, std::optional<std::int32_t> recordedBefore,
             bool connectionLost = false);
  // A failure before any build: the error, then `plainWords`.
  int failedBeforeUpdate(const automation::ComError& error, int exitCode, const std::string& plainWords);
  int refused(const std::string& reason, int exitCode);
  // Stopped by `signal` (the host's stop, or before the update began).
  int interrupted(int signal, std::optional<std::int32_t> recordedBefore);
  bool endedByInterruption() const { return interrupted_; }
  // After succeeded: what the update did, for a word at the very end
  // ("24 builds run; the database is recorded at 26.02.24").
  const std::string& outcome() const { return outcome_; }

 private:
  int end(std::string_view result, int exitCode);
  void noteLostOutput();
  // The current build's version is recorded: what failed came after its record.
  bool failedBuildRecorded() const;
  host::IDBUpdate& component();

  Setup setup_;
  std::shared_ptr<suite::CallLog> log_;
  RunOutputs& outputs_;
  std::ostream& out_;
  std::ostream& err_;
  UpdateLog updateLog_;
  std::shared_ptr<ConsoleHost> host_;
  suite::SuiteRegistration registration_;
  ComponentLoader loader_;
  std::shared_ptr<host::IDBUpdate> component_;
  std::optional<std::int32_t> recordedInRun_;
  bool interrupted_ = false;
  std::string outcome_;
  std::int32_t newest_ = 0;  // known once prepared
  automation::Connection recordWatch_;
  automation::Connection statementWatch_;
};

}  // namespace framework
