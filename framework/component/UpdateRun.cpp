#include "framework/component/UpdateRun.h"

#include <cstdio>
#include <cstdlib>

#include "automation/Text.h"
#include "framework/ExitCodes.h"
#include "framework/component/Interruption.h"
#include "framework/inputs/FileIO.h"
#include "host/ProgIds.h"
#include "platform/Environment.h"
#include "platform/PathText.h"

#ifndef DBU_PROGRAM_VERSION
#define DBU_PROGRAM_VERSION "unknown"
#endif

namespace framework {

using automation::ComError;

namespace {

constexpr std::size_t kStatementShown = 160;

// The innermost line of the component's own below its driver: the task or
// script that ran ("CDBUpdate_KOrg.mUPDATEAngelegenheit_v4_B24").
std::string failedTask(const ComError& error, const std::string& componentName) {
  const std::string prefix = componentName + ".";
  for (const auto& line : sourceLines(error.source())) {
    if (!automation::istartsWith(line, prefix)) continue;
    std::string task = line.substr(prefix.size());
    if (automation::istartsWith(task, "CDBUpdate.")) return {};
    return task;
  }
  return {};
}

std::string oneLine(std::vector<std::string> lines) {
  std::string text;
  for (auto& line : lines) {
    std::string_view trimmed = automation::trimSpaces(line);
    if (trimmed.empty()) continue;
    if (!text.empty()) text += ' ';
    text += trimmed;
  }
  return text;
}

// A driver's message as the session words it: "... (SQLSTATE 42S22, Fehler 207)".
bool isDriverMessage(std::string_view line) {
  line = automation::trimSpaces(line);
  const std::size_t open = line.rfind("(SQLSTATE ");
  if (open == std::string_view::npos || !line.ends_with(')')) return false;
  const std::string_view rest = line.substr(open + 10);
  return rest.size() > 14 && rest.substr(5, 9) == ", Fehler ";
}

// The message of the server (or of whoever raised the error) and the lines it
// takes: the script runner wraps it as "...Fehler: <message>; Fehlernummer:
// <number>", and a session's message may be several of the driver's, a line each.
std::string serverMessage(const ComError& error, const std::vector<std::string>& description,
                          std::size_t& taken) {
  taken = description.empty() ? 0 : 1;
  if (description.empty()) return "error " + std::to_string(error.number());
  constexpr std::string_view kWrapped = "Fehler: ", kNumber = "; Fehlernummer: ";
  const std::string& first = description.front();
  const std::size_t wrapped = first.find(kWrapped);
  if (wrapped != std::string::npos) {
    std::string message = first.substr(wrapped + kWrapped.size());
    while (message.find(kNumber) == std::string::npos && taken < description.size() &&
           isDriverMessage(description[taken].substr(0, description[taken].find(kNumber))))
      message += "; " + std::string(automation::trimSpaces(description[taken++]));
    const std::size_t number = message.rfind(kNumber);
    if (number != std::string::npos)
      return message.substr(0, number) + " (error " + message.substr(number + kNumber.size()) + ")";
    taken = 1;
  }
  std::string message(automation::trimSpaces(first));
  while (taken < description.size() && isDriverMessage(description[taken]))
    message += "; " + std::string(automation::trimSpaces(description[taken++]));
  return message + " (error " + std::to_string(error.number()) + ")";
}

}  // namespace

void printError(std::ostream& err, const ComError& e) { printError(err, e, "Update failed"); }

void printError(std::ostream& err, const ComError& e, std::string_view heading) {
  err << heading << ": error " << e.number() << "\n  source:\n";
  for (const auto& line : sourceLines(e.source())) err << "    " << automation::escapeControls(line) << "\n";
  err << "  description:\n";
  for (const auto& line : textLines(e.description())) err << "    " << automation::escapeControls(line) << "\n";
}

std::string versionText(std::int32_t version) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%d.%02d.%d", version / 10000, (version / 100) % 100, version % 100);
  return buf;
}

std::string describeFailure(const ComError& error, const FailureContext& context) {
  const std::vector<std::string> description = textLines(error.description());
  const bool afterRecord = context.failedBuildRecorded && !context.failedBuild.empty();
  std::string text = "The update failed";
  if (afterRecord)
    text = "Build " + context.failedBuild + " is recorded as done, but the update failed after its record";
  else if (!context.failedBuild.empty())
    text = "Build " + context.failedBuild + " failed";
  if (const std::string task = failedTask(error, context.componentName); !task.empty())
    text += automation::istartsWith(task, "CDBUpdate_SQL.") ? " in its embedded script" : " in " + task;
  std::size_t taken = 0;
  text += ": " + serverMessage(error, description, taken);
  if (description.size() > taken) {
    std::string statement = oneLine({description.begin() + static_cast<std::ptrdiff_t>(taken), description.end()});
    if (automation::istartsWith(statement, "Statement: ")) statement.erase(0, 11);
    if (automation::utf8CharCount(statement) > kStatementShown) {
      std::size_t cut = 0;
      for (std::size_t chars = 0; cut < statement.size() && chars < kStatementShown; ++cut)
        if ((static_cast<unsigned char>(statement[cut]) & 0xC0) != 0x80) ++chars;
      while (cut < statement.size() && (static_cast<unsigned char>(statement[cut]) & 0xC0) == 0x80) ++cut;
      statement = statement.substr(0, cut) + " ...";
    }
    if (!statement.empty()) text += " (statement: " + statement + ")";
  }
  if (!text.ends_with('.')) text += '.';
  const std::int32_t stands =
      context.recorded && *context.recorded > context.releaseBase ? *context.recorded : context.releaseBase;
  // Past the newest build there is nothing to resume at.
  const bool complete = context.newest > 0 && stands >= context.newest;
  const std::string resume = versionText(stands + 1);
  const std::string recordedAt = context.recorded ? versionText(*context.recorded) : std::string();
  const std::string newestNote = complete ? ", the newest build" : "";
  if (context.dryRun) {
    text += " Dry run: nothing was written. A real run would leave the database ";
    text += context.recorded ? "recorded at " + recordedAt + newestNote : "without a version record";
    text += complete ? "." : " and resume at " + resume + " once the cause is fixed.";
  } else if (context.connectionLost) {
    text += " The connection to the server was lost: whether the server ran the last statement is unknown, and "
            "so is where the database stands";
    text += context.recorded ? " (recorded at " + recordedAt + " before that statement)"
                             : " (it had no version record before that statement)";
    text += ". `dbupdate status` tells where it stands. Run again once the server can be reached";
    text += context.recorded ? ": the update resumes after the build recorded last." : " (with the same --from).";
  } else if (context.recorded) {
    text += " The database is recorded at " + recordedAt + newestNote + ". Fix the cause and run again";
    if (afterRecord) text += "; the next run writes what the version log lacks";
    text += complete ? "." : "; the update resumes at " + resume + ".";
  } else {
    text += " The database has no version record yet. Fix the cause and run again with the same --from; "
            "the update resumes at " + resume + ".";
  }
  return text;
}

std::string describeInterruption(int signal, const ConsoleHost::Stop* stop, const FailureContext& context) {
  std::string text = "Interrupted by " + Interruption::describe(signal);
  if (!stop) {
    text += " before the update began. Nothing was changed.";
    return text;
  }
  if (stop->inBuild)
    text += " in build " + stop->build + (stop->next.empty() ? "" : ", before: " + stop->next);
  else
    text += stop->build.empty() ? " before the first build" : " after build " + stop->build;
  text += ".";
  const std::int32_t stands =
      context.recorded && *context.recorded > context.releaseBase ? *context.recorded : context.releaseBase;
  const std::string resume = versionText(stands + 1);
  if (context.dryRun)
    text += " Dry run: nothing was written.";
  else if (context.recorded)
    text += " The database is recorded at " + versionText(*context.recorded) +
            ". Run the same command again; the update resumes at " + resume + ".";
  else
    text += " The database has no version record yet. Run the same command again with the same --from; the "
            "update resumes at " + resume + ".";
  return text;
}

suite::SuiteRegistration registerForInstallation(suite::SuiteConfig config, std::shared_ptr<suite::CallLog> log,
                                                const std::filesystem::path& installationRegistry) {
  const automation::ServerRegistry installation(installationRegistry);
  try {
    return suite::registerSuiteClasses(std::move(config), std::move(log),
                                       installationRegistry.empty() ? nullptr : &installation);
  } catch (const ComError& e) {
    throw UsageError("the server registry " + platform::utf8Text(installationRegistry) + " cannot be read: " +
                     e.description());
  }
}

std::unique_ptr<RunOutputs> openOutputs(const std::string& logFile, const std::string& traceFile,
                                        suite::CallLog& log, const std::vector<NamedFile>& inputs) {
  try {
    return std::make_unique<RunOutputs>(logFile, traceFile, log, inputs);
  } catch (const FileError& e) {
    throw UsageError(e.what());
  }
}

UpdateRun::UpdateRun(Setup setup, suite::SuiteConfig config, std::shared_ptr<suite::CallLog> log,
                     RunOutputs& outputs, std::ostream& out, std::ostream& err)
    : setup_(std::move(setup)),
      log_(std::move(log)),
      outputs_(outputs),
      out_(out),
      err_(err),
      updateLog_(outputs.logStream()),
      host_(std::make_shared<ConsoleHost>(out, ProgressDisplay::Settings{setup_.style, setup_.display, {}, {}}, log_,
                                          &updateLog_)),
      loader_(componentOption(setup_.library), setup_.useRegistry) {
  // The suite's messages go through the display, so that one on standard
  // error does not land inside the progress lines on the same terminal.
  std::ostream* console = config.quiet ? nullptr : config.console ? config.console : &err_;
  config.quiet = true;
  config.messageSink = [host = host_, console](std::string_view text, suite::SuiteConfig::MessageKind kind) {
    if (console) host->display().aside(*console, std::string(text));
    host->suiteMessage(text, kind);
  };
  registration_ = registerForInstallation(std::move(config), log_, setup_.installationRegistry);
  recordWatch_ = log_->subscribe([this](const suite::CallRecord& r) {
    if (r.depth == 0 && !r.event && !r.error && r.object == "DBUPublics" && r.operation == "SetBuildVersion" &&
        !r.arguments.empty() && r.arguments.front().isNumeric())
      recordedInRun_ = r.arguments.front().toLong();
  });
  if (setup_.display.verbose)
    statementWatch_ = log_->subscribeBegun([this](const suite::CallRecord& r) {
      if (r.event || r.object != "DBUSession" || r.arguments.empty() || !r.arguments.front().isString()) return;
      for (const char* operation : {"Execute", "GetValue", "GetRows", "Exists"})
        if (automation::iequals(r.operation, operation)) host_->display().statement(r.arguments.front().asString());
    });
}

UpdateRun::~UpdateRun() {
  // The component goes before the library that holds its code.
  component_.reset();
}

void UpdateRun::header(const std::vector<std::string>& lines, const InstallationSettings& settings) {
  std::vector<std::string> out;
  out.push_back(std::string("dbupdate ") + DBU_PROGRAM_VERSION + ", component " + loader_.describe());
  out.push_back("command: " + setup_.command +
                (setup_.dryRun ? ", dry run (nothing is written to a database)"
                               : ", real update (the database is changed)"));
  out.push_back("started: " + localTimeText(std::chrono::system_clock::now(), ' ', 0, true));
  out.push_back("host: " + platform::hostName() + ", OS user: " + platform::accountName());
  out.insert(out.end(), lines.begin(), lines.end());
  for (auto& line : settings.describe()) out.push_back(std::move(line));
  bool builtIn = false;
  for (const auto& i : registration_.implementations()) {
    if (!i.decisive && i.builtIn) continue;
    builtIn = builtIn || (i.decisive && i.builtIn);
    out.push_back("implementation of the " + i.role + " (" + i.progId + "): " +
                  (i.builtIn ? "built-in " : "the installation's own, ") + i.detail);
  }
  if (builtIn)
    out.push_back("built-in implementations are this program's own; a database that other software of the suite "
                  "also reads needs that software's, registered under the program ids above in " +
                  platform::utf8Text(setup_.installationRegistry));
  updateLog_.header(out);
}

host::IDBUpdate& UpdateRun::component() {
  if (!component_) component_ = loader_.create();
  return *component_;
}

std::int32_t UpdateRun::newestBuild() {
  const std::int32_t base = loader_.releaseBase();
  newest_ = base + component().plTasks(base);
  return newest_;
}

UpdateRun::Versions UpdateRun::prepare(std::shared_ptr<host::DBUSession> session, std::int32_t from,
                                       const std::string& fromOrigin, std::optional<std::int32_t> target) {
  component().gConstructor(host_, std::move(session));
  Versions v;
  v.from = from;
  v.builds = component_->plTasks(from);
  const std::int32_t base = loader_.releaseBase();
  v.newest = (from < base ? base : from) + v.builds;
  v.target = target.value_or(v.newest);
  newest_ = v.newest;
  host_->display().planned(v.builds);
  host_->display().line("Update from " + std::to_string(v.from) + " to " + std::to_string(v.newest) + ": " +
                        counted(static_cast<std::uint64_t>(v.builds), "build", "builds") + " (target " +
                        std::to_string(v.target) + ")");
  updateLog_.write("header", "update: from " + versionText(v.from) + " (" + fromOrigin + ") to " +
                                 versionText(v.newest) + ", " +
                                 counted(static_cast<std::uint64_t>(v.builds), "build", "builds") +
                                 ", target " + versionText(v.target));
  return v;
}

void UpdateRun::update(const Versions& v) {
  component_->gDBU(v.from, v.target);
  component_->gDestructor();
}

std::optional<std::int32_t> UpdateRun::recorded(std::optional<std::int32_t> before) const {
  return recordedInRun_ ? recordedInRun_ : before;
}

int UpdateRun::end(std::string_view result, int exitCode) {
  host_->finish();
  // A build that failed was started, not completed, unless it failed after its record.
  const bool unfinished = result == "failed" && !host_->currentBuild().empty() && !failedBuildRecorded();
  const int completed = host_->buildsRun() - (unfinished ? 1 : 0);
  noteLostOutput();
  updateLog_.close(result, completed, outputs_.statements(), host_->warnings());
  return exitCode;
}

void UpdateRun::noteLostOutput() {
  out_.flush();
  if (!out_)
    updateLog_.write("note", "standard output could not be written completely (its reader may have gone away); "
                             "the update went on, and this log holds all of it");
}

int UpdateRun::succeeded() {
  host_->finish();
  host_->display().result(outputs_.summary(host_->buildsRun(), host_->warnings()));
  outcome_ = host_->buildsRun() == 0 ? std::string("nothing to do, the database was up to date")
                                     : counted(static_cast<std::uint64_t>(host_->buildsRun()), "build", "builds") +
                                           " run" +
                                           (recordedInRun_ ? "; the database is recorded at " +
                                                                 versionText(*recordedInRun_)
                                                           : std::string());
  return end("succeeded", 0);
}

bool UpdateRun::failedBuildRecorded() const {
  return recordedInRun_ && !host_->currentBuild().empty() && host_->currentBuild() == versionText(*recordedInRun_);
}

int UpdateRun::failed(const ComError& error, int exitCode, std::optional<std::int32_t> recordedBefore,
                      bool connectionLost) {
  FailureContext context;
  context.dryRun = setup_.dryRun;
  context.failedBuild = host_->currentBuild();
  context.recorded = recorded(recordedBefore);
  context.releaseBase = loader_.releaseBase();
  context.newest = newest_;
  context.failedBuildRecorded = failedBuildRecorded();
  context.connectionLost = connectionLost;
  const std::string progId = host::progid::kDBUpdate;
  context.componentName = progId.substr(0, progId.find('.'));
  return failedBeforeUpdate(error, exitCode, describeFailure(error, context));
}

int UpdateRun::failedBeforeUpdate(const ComError& error, int exitCode, const std::string& plainWords) {
  host_->finish();
  printError(err_, error);
  err_ << automation::escapeControls(plainWords, true) << "\n";
  updateLog_.error(error);
  updateLog_.write("failure", plainWords);
  return end("failed", exitCode);
}

int UpdateRun::interrupted(int signal, std::optional<std::int32_t> recordedBefore) {
  interrupted_ = true;
  host_->finish();
  FailureContext context;
  context.dryRun = setup_.dryRun;
  context.recorded = recorded(recordedBefore);
  context.releaseBase = loader_.releaseBase();
  const auto& stop = host_->stopped();
  const std::string text = describeInterruption(signal, stop ? &*stop : nullptr, context);
  err_ << text << "\n";
  updateLog_.write("failure", text);
  const int completed = host_->buildsRun() - (stop && stop->inBuild ? 1 : 0);
  noteLostOutput();
  updateLog_.close("interrupted", completed, outputs_.statements(), host_->warnings());
  return exitcode::kUpdateFailed;
}

int UpdateRun::refused(const std::string& reason, int exitCode) {
  host_->finish();
  err_ << "dbupdate: " << automation::escapeControls(reason, true) << "\n";
  updateLog_.write("failure", reason);
  return end("refused", exitCode);
}

}  // namespace framework
