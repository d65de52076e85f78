// `dbupdate run` end to end: the whole process, FreeTDS's driver, and the
// scripted SQL Server endpoint on loopback, driven by the same scenario as
// `dbupdate plan`.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <regex>
#include <set>

#include "framework/component/UpdateRun.h"
#include "platform/Environment.h"
#include "suite/OdbcSession.h"
#include "suite/SqlServerText.h"
#include "support/ScopedEnv.h"
#include "support/WireRun.h"

namespace {

namespace fs = std::filesystem;
using testsupport::WireWorld;
using Clock = std::chrono::steady_clock;

constexpr std::int32_t kNewest = 260224;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::string all(const testsupport::ProgramResult& r) { return r.out + "\n" + r.err; }

bool holdsPassword(const std::string& text) { return contains(text, "Pa{ss") || contains(text, "Geheim"); }

// Every build is recorded, those without work too.
std::vector<std::int32_t> allBuilds() {
  std::vector<std::int32_t> builds;
  for (std::int32_t v = 260200; v <= kNewest; ++v) builds.push_back(v);
  return builds;
}

// Starts a shell command line as a child of the test (exec'd, so that the pid
// is the program's) with standard output on `out` and standard error into
// `err`: for a test that signals it or gives it an output of its own.
pid_t spawn(const std::string& commandLine, int out, const fs::path& err) {
  // exec env: the pid stays the program's, assignments before it included. Made before fork: the
  // child may not allocate.
  const std::string exec = "exec env " + commandLine;
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int errFd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int in = ::open("/dev/null", O_RDONLY);
    if (errFd < 0 || in < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(errFd, 2) < 0) ::_exit(127);
    ::signal(SIGPIPE, SIG_DFL);
    ::execl("/bin/sh", "sh", "-c", exec.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  return pid;
}

int waitFor(pid_t pid) {
  int status = 0;
  ::waitpid(pid, &status, 0);
  return status;
}

class DbupdateWire : public ::testing::Test {
 protected:
  WireWorld world{"dbupdate-wire"};
};

// `run` on the database equals `plan` on its scenario, call by call and line
// by line, apart from what `run` does for itself.
void expectRunAsPlanned(WireWorld& world, const std::string& name, testsupport::ProgramResult& plan,
                        testsupport::ProgramResult& run, int installationType = 0) {
  auto database = world.server().database(name);
  const fs::path dir = world.tmp().path() / name;
  fs::create_directories(dir);
  plan = world.plan(name, "--trace " + (dir / "plan.jsonl").string() + " --log " + (dir / "plan.log").string());
  ASSERT_EQ(plan.exitCode, 0) << all(plan);
  run = world.run(name, "--trace " + (dir / "run.jsonl").string() + " --log " + (dir / "run.log").string());
  ASSERT_EQ(run.exitCode, 0) << all(run);

  std::vector<std::string> left;
  const auto runRecords = testsupport::withoutRunsOwnCalls(testsupport::readTrace(dir / "run.jsonl"), kNewest, left);
  const auto planRecords = testsupport::readTrace(dir / "plan.jsonl");
  std::vector<std::string> own{"DBUSession.Connect",         "DBUSession.ConnectionInfo", "DBUSession.GetValue",
                               "DBUSession.GetValue",        "DBUPublics.Init",            "DBUPublics.SetBuildVersion",
                               "DBUSession.Execute",         "DBUSession.Execute",        "DBUPublics.Release",
                               "GlobalHelper.InstallationType"};
  if (installationType != 1) own.push_back("DBUSession.WriteVersion");  // type 1 keeps no version log
  EXPECT_EQ(left, own);
  const auto runLines = testsupport::comparableTrace(runRecords);
  const auto planLines = testsupport::comparableTrace(planRecords);
  ASSERT_GT(planLines.size(), 3000u);
  for (std::size_t i = 0; i < std::min(runLines.size(), planLines.size()); ++i)
    ASSERT_EQ(runLines[i], planLines[i]) << "first difference at call " << i + 1;
  EXPECT_EQ(runLines.size(), planLines.size());
  EXPECT_EQ(testsupport::comparableLog(dir / "run.log", testsupport::volatileValues(runRecords)),
            testsupport::comparableLog(dir / "plan.log", testsupport::volatileValues(planRecords)));
  EXPECT_EQ(database->recordedVersions(), allBuilds());
}

TEST_F(DbupdateWire, TheBuiltInScenarioRunsThroughFreeTdsAsItPlansAndASecondRunFindsItUpToDate) {
  auto database = world.addDatabase("Kanzlei");
  const fs::path dir = world.tmp().path() / "Kanzlei";
  testsupport::ProgramResult plan, run;
  expectRunAsPlanned(world, "Kanzlei", plan, run);
  if (HasFatalFailure()) return;
  EXPECT_EQ(database->versionLog().size(), allBuilds().size() - 1);

  // The same database again: nothing to do, nothing executed.
  const std::size_t before = database->batchCount();
  const auto again = world.run("Kanzlei", "--trace " + (dir / "again.jsonl").string());
  ASSERT_EQ(again.exitCode, 0) << all(again);
  EXPECT_TRUE(contains(again.out, "Update from 260224 to 260224: 0 builds")) << again.out;
  EXPECT_TRUE(contains(again.out, "The database is up to date")) << again.out;
  for (const auto& r : testsupport::readTrace(dir / "again.jsonl"))
    EXPECT_NE(r["operation"], "Execute") << r.dump();
  EXPECT_EQ(database->batchCount(), before + 4);  // the server asked, the lock, the version and its log row
  for (const auto& output : {plan.out, plan.err, run.out, run.err, testsupport::readFile(dir / "run.jsonl"),
                             testsupport::readFile(dir / "run.log")})
    EXPECT_FALSE(holdsPassword(output));
}

// The log's header names the machine, the account, the driver and what the
// connection reached, also when a data source names the server and database;
// the dry run's header says its counterparts are scripted.
TEST_F(DbupdateWire, TheLogHeaderNamesHostUserDriverAndTheServerADataSourceReached) {
  world.addDatabase("Kanzlei");
  const fs::path& dir = world.tmp().path();
  const fs::path ini = dir / "odbc.ini";
  std::ofstream(ini) << "[Akten]\nDriver = FreeTDS\nServer = 127.0.0.1\nPort = " << world.server().port()
                     << "\nDatabase = Kanzlei\nTDS_Version = 7.4\n";
  std::string command = world.runCommandLine("Kanzlei", "-q --log " + (dir / "run.log").string());
  const std::string named = world.connection("Kanzlei");
  command.replace(command.find(named), named.size(), "DSN=Akten;UID=dbupdate");
  const auto r = testsupport::runProgram("ODBCINI=" + ini.string() + " " + command, world.tmp());
  ASSERT_EQ(r.exitCode, 0) << all(r);
  const std::string log = testsupport::readFile(dir / "run.log");
  for (const char* line : {"\theader\thost: ", ", OS user: ", "\theader\tdriver: ",
                          "\theader\treached: server ENDPOINT, database Kanzlei\n"})
    EXPECT_TRUE(contains(log, line)) << line << "\n" << log;
  EXPECT_FALSE(contains(log, "driver: an unnamed driver")) << log;

  const auto plan = world.plan("Kanzlei", "-q --log " + (dir / "plan.log").string());
  ASSERT_EQ(plan.exitCode, 0) << all(plan);
  const std::string planLog = testsupport::readFile(dir / "plan.log");
  for (const char* line :
       {"\theader\thost: ", "\theader\tdriver (scripted): ", "\theader\treached (scripted): "})
    EXPECT_TRUE(contains(planLog, line)) << line << "\n" << planLog;
}

TEST_F(DbupdateWire, AWrongPasswordAnUnknownDatabaseAndAHeldLockEndTheRunAtOnce) {
  world.addDatabase("Kanzlei");
  struct Case {
    const char* what;
    std::string database, password, says;
  } cases[] = {
      {"wrong password", "Kanzlei", "falsch-Geheim", "Login failed for user 'dbupdate'. (SQLSTATE 42000, Fehler 18456)"},
      {"unknown database", "Fehlt", WireWorld::kPassword, "Cannot open database \"Fehlt\" requested by the login"},
  };
  for (const auto& c : cases) {
    const auto r = world.run(c.database, "", c.password);
    EXPECT_EQ(r.exitCode, 3) << c.what << "\n" << all(r);
    EXPECT_TRUE(contains(r.err, c.says)) << c.what << "\n" << r.err;
    EXPECT_FALSE(holdsPassword(all(r))) << c.what << "\n" << all(r);
  }

  // Another update holds the lock on the database.
  suite::OdbcSession::Options first;
  first.connection = world.connection("Kanzlei");
  first.password = WireWorld::kPassword;
  auto holder = std::make_shared<suite::OdbcSession>(first);
  ASSERT_EQ(holder->GetValue(suite::sqlserver::updateLockQuery("QEVyDBU2602")), automation::Variant(0));
  const auto status = world.status("Kanzlei");
  EXPECT_EQ(status.exitCode, 4) << all(status);
  EXPECT_TRUE(contains(status.out, "\nUpdate running: another update of this database is running")) << status.out;
  EXPECT_TRUE(contains(status.out, "\nLock: held by login dbupdate on host ")) << status.out;
  const std::size_t before = world.server().database("Kanzlei")->batchCount();
  const auto held = world.run("Kanzlei");
  EXPECT_EQ(held.exitCode, 4) << all(held);
  // The holder named as the server shows it: its host, program, login and since when.
  EXPECT_TRUE(std::regex_search(held.err, std::regex("another update of this database is running: the lock "
                                                     "'QEVyDBU2602' is held by another connection \\(held by login "
                                                     "dbupdate on host [^,]+, program [^,]+, connected since "
                                                     "\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d \\(server time\\)\\)\\. Nothing "
                                                     "was changed")))
      << held.err;
  // the server asked, the lock, who holds it, nothing else
  EXPECT_EQ(world.server().database("Kanzlei")->batchCount(), before + 3);
  // A login without VIEW SERVER STATE sees no other connection's locks: it is told so.
  world.server().database("Kanzlei")->setViewServerState(false);
  const auto unseen = world.run("Kanzlei");
  EXPECT_EQ(unseen.exitCode, 4) << all(unseen);
  EXPECT_TRUE(contains(unseen.err, "is held by another connection (who holds it cannot be shown: this login lacks "
                                   "VIEW SERVER STATE, without which the server shows no other connection's locks)"))
      << unseen.err;
  const auto unseenStatus = world.status("Kanzlei", "--json");
  EXPECT_EQ(unseenStatus.exitCode, 4) << all(unseenStatus);
  EXPECT_TRUE(contains(nlohmann::json::parse(unseenStatus.out)["lockHolder"].get<std::string>(),
                       "lacks VIEW SERVER STATE"))
      << unseenStatus.out;
  holder.reset();
  for (int i = 0; i < 100 && world.server().database("Kanzlei")->lockHolder(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(world.run("Kanzlei").exitCode, 0);
}

TEST_F(DbupdateWire, ServerMessagesReachTheLogAndTheTrace) {
  auto database = world.addDatabase("Kanzlei");
  database->inject(41, endpoint::parseInjection("message:0:0:Tabelle angelegt"));
  database->inject(42, endpoint::parseInjection("message:50000:10:Index neu aufgebaut"));
  const fs::path& dir = world.tmp().path();
  const auto r = world.run("Kanzlei", "--trace " + (dir / "t.jsonl").string() + " --log " + (dir / "u.log").string());
  ASSERT_EQ(r.exitCode, 0) << all(r);
  const std::string log = testsupport::readFile(dir / "u.log");
  for (const char* text : {"Tabelle angelegt", "Index neu aufgebaut"}) {
    EXPECT_TRUE(contains(log, std::string("\tserver\t[FreeTDS][SQL Server]") + text + "\n")) << log;
    EXPECT_TRUE(contains(r.out, std::string("SQL Server: [FreeTDS][SQL Server]") + text)) << r.out;
  }
  std::size_t events = 0;
  for (const auto& record : testsupport::readTrace(dir / "t.jsonl"))
    events += record.value("event", false) && record["operation"] == "Message";
  EXPECT_EQ(events, 2u);
}

// A batch that begins a transaction and never ends it: the build is not
// recorded (the server would roll the record back with everything else when
// the connection closes), the run fails naming the build, the next completes.
TEST_F(DbupdateWire, ATransactionLeftOpenFailsItsBuildAndTheNextRunCompletes) {
  auto database = world.addDatabase("Kanzlei");
  const auto batches = [&] {
    auto reference = world.addDatabase("Vorlage");
    EXPECT_EQ(world.run("Vorlage").exitCode, 0);
    return reference->batches();
  }();
  // Inside build 3: after the recording of build 2, before that of build 3.
  const std::string recordOf2 = suite::SchemaHelper::recordVersionStatement(260202, "26.02.2");
  const auto at = std::find(batches.begin(), batches.end(), recordOf2) - batches.begin();
  ASSERT_LT(static_cast<std::size_t>(at), batches.size());
  database->inject(static_cast<std::size_t>(at) + 7, endpoint::parseInjection("opentran"));
  const auto r = world.run("Kanzlei");
  EXPECT_EQ(r.exitCode, 1) << all(r);
  EXPECT_TRUE(contains(r.err, "Build 26.02.3 hat eine Transaktion offen gelassen (@@TRANCOUNT = 1)")) << r.err;
  EXPECT_TRUE(contains(r.err, "QEVyDBU2602.CDBUpdate.mUpdateBuild (3)")) << r.err;
  EXPECT_EQ(database->recordedVersions(), (std::vector<std::int32_t>{260200, 260201, 260202}));
  EXPECT_EQ(world.run("Kanzlei").exitCode, 0);
  EXPECT_EQ(database->recordedVersions(), allBuilds());
}

TEST_F(DbupdateWire, AStallEndsAfterTheQueryTimeoutWithAClearErrorAndTheNextRunResumes) {
  auto database = world.addDatabase("Kanzlei");
  database->inject(301, endpoint::parseInjection("stall"));
  const auto start = Clock::now();
  const auto r = world.run("Kanzlei", "--query-timeout 2");
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(30));
  EXPECT_EQ(r.exitCode, 1) << all(r);
  EXPECT_TRUE(contains(r.err, "Keine Antwort innerhalb der Zeitgrenze von 2 s für eine Anweisung")) << r.err;
  // Nothing after the stalled batch but the run history's row, completed as timed out.
  EXPECT_EQ(database->batchCount(), 302u);
  ASSERT_EQ(database->runHistory().size(), 1u);
  EXPECT_TRUE(database->runHistory()[0].outcome.starts_with("timed out at build 26.02."))
      << database->runHistory()[0].outcome;
  const auto resumed = world.run("Kanzlei", "--query-timeout 2");
  EXPECT_EQ(resumed.exitCode, 0) << all(resumed);
  EXPECT_EQ(database->recordedVersions(), allBuilds());
  EXPECT_EQ(world.run("Kanzlei", "--query-timeout -1").exitCode, 2);
}

// Ctrl-C or SIGTERM while the update runs: it stops before its next step as a
// failure there would, says on screen and in the log where it stopped, where
// the database stands and that the next run resumes, and ends by the signal.
TEST_F(DbupdateWire, AnInterruptedRunSaysWhereItStoppedEndsByTheSignalAndTheNextRunResumes) {
  struct Case {
    const char* database;
    int signal;
    const char* says;
  } cases[] = {
      {"Strg-C", SIGINT, R"(Interrupted by SIGINT \(Ctrl-C\) in build 26\.02\.(\d+)(?:, before: [^\n]+)?\. )"},
      {"Beendet", SIGTERM, R"(Interrupted by SIGTERM in build 26\.02\.(\d+)(?:, before: [^\n]+)?\. )"},
  };
  for (const auto& c : cases) {
    auto database = world.addDatabase(c.database);
    const fs::path dir = world.tmp().path() / c.database;
    fs::create_directories(dir);
    const int out = ::open((dir / "out.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(out, 0);
    std::atomic<pid_t> pid{-1};
    // While the client waits for the answer to a batch in the middle of the update.
    database->onBatch(2500, [&] { ::kill(pid.load(), c.signal); });
    pid = spawn(world.runCommandLine(c.database, "--log " + (dir / "update.log").string()), out, dir / "err.txt");
    ::close(out);
    const int status = waitFor(pid.load());
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << c.database << ": status " << status;

    const std::string err = testsupport::readFile(dir / "err.txt");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(err, m,
                                  std::regex(std::string(c.says) +
                                             R"(The database is recorded at 26\.02\.(\d+)\. Run the same command )"
                                             R"(again; the update resumes at 26\.02\.(\d+)\.\n)")))
        << c.database << "\n" << err;
    const int stopped = std::stoi(m[1]), recorded = std::stoi(m[2]), resumes = std::stoi(m[3]);
    EXPECT_EQ(recorded, stopped - 1) << err;
    EXPECT_EQ(resumes, stopped) << err;
    EXPECT_EQ(database->recordedVersions().back(), 260200 + recorded);
    EXPECT_FALSE(contains(testsupport::readFile(dir / "out.txt"), "Summary:"));
    const std::string log = testsupport::readFile(dir / "update.log");
    EXPECT_TRUE(contains(log, "\tfailure\t" + m[0].str())) << log;
    EXPECT_TRUE(contains(log, "\tend\tinterrupted: " + std::to_string(recorded) + (recorded == 1 ? " build" : " builds") +
                                  " completed, "))
        << log;

    const auto resumed = world.run(c.database);
    EXPECT_EQ(resumed.exitCode, 0) << all(resumed);
    EXPECT_TRUE(contains(resumed.out, "Update from " + std::to_string(260200 + recorded) + " to 260224")) << resumed.out;
    EXPECT_EQ(database->recordedVersions(), allBuilds());
  }
}

// A reader of standard output that has gone (a pager quit) does not stop the
// update half-way: it completes, and the end names the lost output and why
// the exit code is 1.
TEST_F(DbupdateWire, AStandardOutputWithoutReaderDoesNotStopTheUpdate) {
  auto database = world.addDatabase("Kanzlei");
  const fs::path& dir = world.tmp().path();
  int pipe[2];
  ASSERT_EQ(::pipe2(pipe, O_CLOEXEC), 0);
  ::close(pipe[0]);  // no reader from the start: every write fails
  const pid_t pid = spawn(world.runCommandLine("Kanzlei", "--log " + (dir / "update.log").string()), pipe[1],
                          dir / "err.txt");
  ::close(pipe[1]);
  const int status = waitFor(pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "status " << status;
  EXPECT_EQ(database->recordedVersions(), allBuilds());
  const std::string err = testsupport::readFile(dir / "err.txt");
  EXPECT_TRUE(contains(err, "dbupdate: standard output could not be written completely (Broken pipe)\n")) << err;
  EXPECT_TRUE(contains(err, "dbupdate: the update itself succeeded (24 builds run; the database is recorded at "
                            "26.02.24); exit code 1 says that the output named above is incomplete\n"))
      << err;
  const std::string log = testsupport::readFile(dir / "update.log");
  EXPECT_TRUE(contains(log, "\tnote\tstandard output could not be written completely")) << log;
  EXPECT_TRUE(contains(log, "\tend\tsucceeded: 24 builds completed, ")) << log;
}

TEST(DbupdateWireLogin, ASilentServerEndsTheRunAtTheLoginTimeoutWhateverTheDriverIsCalled) {
  // FreeTDS registered under a name of its own, in an odbcinst.ini of this test.
  testsupport::TempDir odbc("dbupdate-wire-odbcinst");
  std::ofstream(odbc.path() / "odbcinst.ini") << "[SqlSrv]\nDriver=" << FREETDS_ODBC_DRIVER << "\n\n[FreeTDS]\nDriver="
                                              << FREETDS_ODBC_DRIVER << "\n";
  endpoint::SqlServerEndpoint::Options silent;
  silent.silentLogin = true;
  WireWorld world("dbupdate-wire-silent", silent);
  const std::string port = std::to_string(world.server().port());
  struct Case {
    std::string connection, says;
  } cases[] = {
      // Recognised by its library, FreeTDS is asked for 7.4 and keeps the timeout itself.
      {"Driver=SqlSrv;Server=127.0.0.1;Port=" + port + ";Database=K;UID=sa", "Timeout expired (SQLSTATE HYT00"},
      // Guessing the version it waits for ever; the session's own deadline ends it.
      {"Driver=FreeTDS;Server=127.0.0.1;Port=" + port + ";Database=K;UID=sa;TDS_Version=auto",
       "keine Antwort des Servers innerhalb der Anmeldezeit von 2 s"},
  };
  for (const auto& [connection, says] : cases) {
    const auto start = Clock::now();
    const auto r = testsupport::runProgram("ODBCSYSINI=" + odbc.path().string() + " DBUPDATE_PASSWORD=x " DBUPDATE
                                           " run --installation-type 0 --login-timeout 2 --connection '" + connection + "'",
                                           world.tmp());
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(8)) << connection;
    EXPECT_EQ(r.exitCode, 3) << connection << "\n" << all(r);
    EXPECT_TRUE(contains(r.err, "Keine Verbindung zu '" + connection + "': ")) << r.err;
    EXPECT_TRUE(contains(r.err, says)) << r.err;
  }
}

TEST_F(DbupdateWire, AConnectionTextThatReadsTwoWaysNeverReachesTheDriver) {
  world.addDatabase("Kanzlei");
  const std::string base = world.connection("Kanzlei");
  struct Case {
    std::string connection, says;
  } cases[] = {
      {base + ";App=\"x;PWD=Geheim1;y\"", "cannot be read"},
      {base + ";PWD={Geheim2", "cannot be read"},
      {base + ";PWD={Geheim3}tail", "cannot be read"},
      {base + ";PWD==Geheim4", "carries a password"},
      {base + ";App={a}};PWD=Geheim5;b}", "carries a password"},
  };
  for (const auto& c : cases) {
    const auto r = testsupport::runProgram(
        "DBUPDATE_PASSWORD=x " DBUPDATE " run --installation-type 0 --connection '" + c.connection + "'",
        world.tmp());
    EXPECT_EQ(r.exitCode, 2) << c.connection << "\n" << all(r);
    EXPECT_TRUE(contains(r.err, c.says)) << c.connection << "\n" << r.err;
    EXPECT_FALSE(holdsPassword(all(r))) << all(r);
  }
  EXPECT_TRUE(world.server().logins().empty());
}

// The installation's settings reach a real run as they reach the dry run:
// type 1 registers no automatic server task and writes no version log, type 2
// files the tax templates under registers of their own.
TEST_F(DbupdateWire, EveryInstallationTypeRunsAsItPlans) {
  for (const int type : {1, 2}) {
    SCOPED_TRACE("installation type " + std::to_string(type));
    world.setInstallationType(type);
    const std::string name = "Typ" + std::to_string(type);
    auto database = world.addDatabase(name);
    testsupport::ProgramResult plan, run;
    expectRunAsPlanned(world, name, plan, run, type);
    EXPECT_TRUE(contains(testsupport::readFile(world.tmp().path() / name / "run.log"),
                         "header\tinstallation type (--installation-type): " + std::to_string(type)));
    EXPECT_EQ(database->versionLog().empty(), type == 1);
  }
}

// What an operator sees of a database before and after the update, and of
// a run that failed: the log ends with the failure in plain words and its
// closing line, the next run resumes at the failed build.
TEST_F(DbupdateWire, StatusTellsWhereTheDatabaseStandsAndAFailedRunsLogEndsWithTheFailure) {
  auto database = world.addDatabase("Kanzlei");
  const auto before = world.status("Kanzlei");
  ASSERT_EQ(before.exitCode, 0) << all(before);
  EXPECT_TRUE(contains(before.out, "Microsoft SQL Server 16")) << before.out;
  EXPECT_TRUE(contains(before.out, "Database version: 26.02.0 (260200)")) << before.out;
  EXPECT_TRUE(contains(before.out, "Pending: 24 builds")) << before.out;

  database->inject(201, endpoint::parseInjection("error:547:16:The INSERT statement conflicted"));
  const fs::path log = world.tmp().path() / "failed.log";
  const auto failed = world.run("Kanzlei", "--log " + log.string());
  ASSERT_EQ(failed.exitCode, 1) << all(failed);
  const auto recorded = database->recordedVersions();
  const std::string stands = framework::versionText(recorded.back());
  std::vector<std::string> lines;
  {
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);) lines.push_back(line.substr(line.find('\t') + 1));
  }
  ASSERT_GE(lines.size(), 3u);
  EXPECT_TRUE(lines.back().starts_with("end\tfailed: ")) << lines.back();
  const std::string& failure = lines[lines.size() - 2];
  EXPECT_TRUE(failure.starts_with("failure\t")) << failure;
  EXPECT_TRUE(contains(failure, "The INSERT statement conflicted")) << failure;
  EXPECT_TRUE(contains(failure, "The database is recorded at " + stands)) << failure;
  EXPECT_TRUE(contains(failed.err, "The database is recorded at " + stands)) << failed.err;

  const auto between = world.status("Kanzlei", "--json");
  ASSERT_EQ(between.exitCode, 0) << all(between);
  const auto json = nlohmann::json::parse(between.out);
  EXPECT_EQ(json["recorded"], recorded.back()) << between.out;
  EXPECT_EQ(json["recordedBuilds"][0]["version"], recorded.back()) << between.out;
  EXPECT_EQ(json["pending"]["builds"], kNewest - recorded.back()) << between.out;

  ASSERT_EQ(world.run("Kanzlei").exitCode, 0);
  const auto after = world.status("Kanzlei");
  ASSERT_EQ(after.exitCode, 0) << all(after);
  EXPECT_TRUE(contains(after.out, "Database version: 26.02.24 (260224)")) << after.out;
  EXPECT_TRUE(contains(after.out, "Pending: 0 builds")) << after.out;
  EXPECT_TRUE(contains(after.out, "  26.02.24  ")) << after.out;
}

// `plan --sql` on the database's scenario holds every batch `run` sends to
// it: its own lock and version read, the statements, the questions, the
// session's own batches (version records and log rows, the column and
// foreign-key changes, statistics) and the record of the newest build, in
// order and in the same text (the time and new GUIDs, which differ between
// any two runs, labelled alike).
TEST_F(DbupdateWire, PlanSqlHoldsEveryBatchTheRunSendsInOrderInTheSameText) {
  for (const int type : {0, 1}) {  // type 1 keeps no version log
    SCOPED_TRACE("installation type " + std::to_string(type));
    world.setInstallationType(type);
    const std::string name = "Typ" + std::to_string(type);
    auto database = world.addDatabase(name);
    const fs::path dir = world.tmp().path() / name;
    fs::create_directories(dir);
    const auto plan = world.plan(name, "-q --sql " + (dir / "update.sql").string() + " --trace " +
                                           (dir / "plan.jsonl").string());
    ASSERT_EQ(plan.exitCode, 0) << all(plan);
    const auto run = world.run(name, "-q --trace " + (dir / "run.jsonl").string());
    ASSERT_EQ(run.exitCode, 0) << all(run);

    const auto split = testsupport::runProgram(DBUPDATE " scripts --json --file " + (dir / "update.sql").string(),
                                               world.tmp());
    ASSERT_EQ(split.exitCode, 0) << split.err;
    const auto planValues = testsupport::volatileValues(testsupport::readTrace(dir / "plan.jsonl"));
    const auto runValues = testsupport::volatileValues(testsupport::readTrace(dir / "run.jsonl"));
    std::vector<std::string> planned, sent;
    const auto script = nlohmann::json::parse(split.out);
    for (const auto& batch : script["statements"])
      planned.push_back(testsupport::replaceVolatile(batch.get<std::string>(), planValues));
    for (const auto& batch : database->batches())
      sent.push_back(testsupport::replaceVolatile(testsupport::asSplitBack(batch), runValues));
    ASSERT_GT(sent.size(), 3000u);
    for (std::size_t i = 0; i < std::min(planned.size(), sent.size()); ++i)
      ASSERT_EQ(planned[i], sent[i]) << "first difference at batch " << i + 1;
    EXPECT_EQ(planned.size(), sent.size());
    // Among them the session's own, which the script used to leave out.
    const std::string text = testsupport::readFile(dir / "update.sql");
    for (const std::string& own : {suite::sqlserver::updateStatistics("Einstellungen", "t"),
                                   std::string(" ALTER COLUMN "), std::string(" DROP CONSTRAINT "),
                                   std::string(" ADD CONSTRAINT ")})
      EXPECT_TRUE(contains(text, own)) << own;
    EXPECT_EQ(contains(text, suite::sqlserver::insertVersionLog("26.02.1", "2x3")), type != 1);
    EXPECT_TRUE(contains(text, "-- To run it by hand: sqlcmd -b -i ")) << text.substr(0, 2000);
  }
}

// A scenario's failure takes in `plan` the path the same failure takes in
// `run`: 50006 is the server's error number, which the ODBC session raises
// as a failed statement (-2147217900), so the tax templates do not pass it
// over in either.
TEST_F(DbupdateWire, AScenarioFailureEndsPlanAndRunAlike) {
  auto database = world.addDatabase(
      "Kanzlei", nlohmann::json::parse(R"([{"operation": "Execute", "pattern": "'KFX-Steuern'", "number": 50006,
                                            "description": "Vorlage gesperrt"}])"));
  const auto plan = world.plan("Kanzlei", "-q");
  const auto run = world.run("Kanzlei", "-q");
  for (const auto* r : {&plan, &run}) {
    EXPECT_EQ(r->exitCode, 1) << all(*r);
    for (const char* part : {"-2147217900", "Vorlage gesperrt", "Fehler 50006)", "mUpdateBuild (1)"})
      EXPECT_TRUE(contains(r->err, part)) << part << "\n" << r->err;
  }
  EXPECT_EQ(database->recordedVersions(), std::vector<std::int32_t>{260200});
}

// The batches that record a build and write its row of the version log: a
// fault at any of them leaves the record, the version log and the failure
// line agreeing, the closing line counts what the database records, and the
// next run completes the update and the version log alike.
TEST_F(DbupdateWire, AFaultAtTheRecordingIsToldAsTheDatabaseStandsAndTheNextRunCompletesTheRecord) {
  const auto batches = [&] {
    auto reference = world.addDatabase("Vorlage");
    EXPECT_EQ(world.run("Vorlage").exitCode, 0);
    return reference->batches();
  }();
  const auto batchOf = [&](const std::string& text) {
    const auto at = std::find(batches.begin(), batches.end(), text);
    EXPECT_NE(at, batches.end()) << text;
    return static_cast<std::size_t>(at - batches.begin()) + 1;
  };
  const auto record = [](std::int32_t v) {
    return suite::SchemaHelper::recordVersionStatement(v, framework::versionText(v));
  };
  const auto logRow = [](std::int32_t v) {
    return suite::sqlserver::insertVersionLog(framework::versionText(v), "2x3");
  };
  const auto upTo = [](std::int32_t last) {
    std::vector<std::int32_t> v;
    for (std::int32_t b = 260200; b <= last; ++b) v.push_back(b);
    return v;
  };
  struct Case {
    const char* what;
    std::size_t batch;
    std::string fault;
    std::vector<std::int32_t> recorded;  // after the failed run
    std::vector<std::string> says;
    std::string ends;  // the log's closing line
  } cases[] = {
      {"the newest build's log row fails", batchOf(logRow(kNewest)), "error:50000:16:Protokoll voll", allBuilds(),
       {"Build 26.02.24 is recorded as done, but the update failed after its record: ",
        "The database is recorded at 26.02.24, the newest build. Fix the cause and run again; the next run writes "
        "what the version log lacks."},
       "failed: 24 builds completed"},
      {"a build's log row fails", batchOf(logRow(260210)), "error:50000:16:Protokoll voll", upTo(260210),
       {"Build 26.02.10 is recorded as done, but the update failed after its record: ",
        "The database is recorded at 26.02.10. Fix the cause and run again; the next run writes what the version "
        "log lacks; the update resumes at 26.02.11."},
       "failed: 10 builds completed"},
      {"the log row leaves a transaction open", batchOf(logRow(260201)), "opentran", upTo(260201),
       {"Die Zeile '26.02.1' des Versionsprotokolls hat eine Transaktion offen gelassen (@@TRANCOUNT = 1)",
        "The database is recorded at 26.02.1."},
       "failed: 1 build completed"},
      {"a record leaves a transaction open", batchOf(record(260223)), "opentran", upTo(260222),
       {"Das Vermerken von Build 26.02.23 hat eine Transaktion offen gelassen (@@TRANCOUNT = 1)",
        "The database is recorded at 26.02.22. Fix the cause and run again; the update resumes at 26.02.23."},
       "failed: 22 builds completed"},
      {"the newest build's record leaves a transaction open", batchOf(record(kNewest)), "opentran", upTo(260223),
       {"Das Vermerken von Build 26.02.24 hat eine Transaktion offen gelassen",
        "The database is recorded at 26.02.23. Fix the cause and run again; the update resumes at 26.02.24."},
       "failed: 23 builds completed"},
      {"the connection breaks at a record", batchOf(record(260201)), "drop", upTo(260200),
       {"The connection to the server was lost: whether the server ran the last statement is unknown, and so is "
        "where the database stands (recorded at 26.02.0 before that statement). `dbupdate status` tells where it "
        "stands."},
       "failed: 0 builds completed"},
      {"the update lock cannot be taken", 2, "error:50000:16:Sperre kaputt", upTo(260200),
       {"Taking the update lock 'QEVyDBU2602' (sp_getapplock) failed. Nothing was changed"}, "failed: 0 builds"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = "Fall" + std::to_string(n++);
    auto database = world.addDatabase(name);
    database->inject(c.batch, endpoint::parseInjection(c.fault));
    const fs::path log = world.tmp().path() / (name + ".log");
    const auto failed = world.run(name, "--log " + log.string());
    EXPECT_EQ(failed.exitCode, 1) << all(failed);
    for (const auto& says : c.says) EXPECT_TRUE(contains(failed.err, says)) << says << "\n" << failed.err;
    EXPECT_FALSE(contains(failed.err, "26.02.25")) << failed.err;
    EXPECT_TRUE(contains(testsupport::readFile(log), "\tend\t" + c.ends)) << testsupport::readFile(log);
    EXPECT_EQ(database->recordedVersions(), c.recorded);

    const auto resumed = world.run(name);
    EXPECT_EQ(resumed.exitCode, 0) << all(resumed);
    EXPECT_EQ(database->recordedVersions(), allBuilds());
    std::set<std::string> rows;
    for (const auto& [text, kind] : database->versionLog()) rows.insert(text);
    for (std::int32_t v = 260201; v <= kNewest; ++v)
      EXPECT_EQ(rows.count(framework::versionText(v)), 1u) << framework::versionText(v);
  }
}

// A statement that times out and a connection that breaks: the failure line
// gives the reason (the driver's words among it) and then the whole
// statement; a broken connection is a failure, never a message of the server.
TEST_F(DbupdateWire, ATimeoutOrABrokenConnectionIsToldAsTheReasonBeforeTheWholeStatement) {
  constexpr std::size_t kBatch = 154;  // a statement of a task of build 2
  struct Case {
    const char* fault;
    std::string reason;
  } cases[] = {
      {"stall", "Keine Antwort innerhalb der Zeitgrenze von 1 s für eine Anweisung; sie wurde abgebrochen (SQLSTATE "
                "HYT00, Fehler 0); [FreeTDS][SQL Server]"},
      {"drop", "Die Verbindung zum Server ist abgebrochen; ob die Anweisung lief, ist unbekannt (SQLSTATE 08S01, "
               "Fehler 0); [FreeTDS][SQL Server]Unexpected EOF from the server (SQLSTATE 08S01, Fehler 20017) "
               "(error -2147217900) (statement: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault);
    const std::string name = std::string("Fall_") + c.fault;
    auto database = world.addDatabase(name);
    database->inject(kBatch, endpoint::parseInjection(c.fault));
    const fs::path log = world.tmp().path() / (name + ".log");
    const auto r = world.run(name, "--query-timeout 1 --log " + log.string());
    ASSERT_EQ(r.exitCode, 1) << all(r);
    const std::string statement = database->batches().at(kBatch - 1);
    ASSERT_TRUE(statement.starts_with("INSERT INTO ")) << statement;
    const std::string text = testsupport::readFile(log);
    const auto failure = text.find("\tfailure\t");
    ASSERT_NE(failure, std::string::npos) << text;
    const std::string line = text.substr(failure, text.find('\n', failure) - failure);
    EXPECT_TRUE(contains(line, ": " + c.reason)) << line;
    EXPECT_TRUE(contains(line, " (statement: " + statement + ").")) << line;
    EXPECT_FALSE(contains(text, "\tserver\t")) << text;
    EXPECT_FALSE(contains(r.out, "SQL Server: ")) << r.out;
  }
}

}  // namespace

namespace {

// The backup check of `run` without a terminal, for each thing msdb can say,
// and what `plan` says `run` would do.
TEST_F(DbupdateWire, TheBackupCheckGoesOnRefusesOrSaysTheHistoryCannotBeRead) {
  const nlohmann::json old = {{"finished", "2026-02-01 02:00:00"}, {"ageMinutes", 27360}, {"copyOnly", true}};
  struct Case {
    const char* database;
    nlohmann::json backup;
    std::string options;
    int exitCode;
    std::string says;
  } cases[] = {
      {"Frisch", nullptr, "", 0,
       "Backup: the newest full backup finished 2026-02-20 02:00:00 (server time), 2 hours ago\n"},
      {"Alt", old, "", 5,
       "Backup: the newest full backup finished 2026-02-01 02:00:00 (server time), 19 days ago (copy-only), older "
       "than 24 hours (backup-max-age 24 (default)). Make a full backup first (BACKUP DATABASE, a copy-only one "
       "counts), or give a greater --backup-max-age, or --no-backup-check to update without one. Nothing was "
       "changed."},
      {"AltGenug", old, "--backup-max-age 500", 0, "Backup: the newest full backup finished 2026-02-01 02:00:00"},
      {"Keine", "none", "", 5,
       "Backup: no full backup of the database is recorded in msdb (backup-max-age 24 (default)). Make a full "
       "backup first"},
      {"KeineOhne", "none", "--no-backup-check", 0, "Backup: not checked (--no-backup-check)\n"},
      {"Verwehrt", "unreadable", "", 0,
       "Backup: not checked: msdb's backup history cannot be read: this login lacks the right to read it "
       "(membership of msdb's db_datareader role, or SELECT on msdb.dbo.backupset)\n"},
  };
  for (const auto& c : cases) {
    world.setBackup(c.backup);
    auto database = world.addDatabase(c.database);
    const fs::path log = world.tmp().path() / (std::string(c.database) + ".log");
    const auto r = world.run(c.database, "--log " + log.string() + " " + c.options);
    EXPECT_EQ(r.exitCode, c.exitCode) << c.database << "\n" << all(r);
    EXPECT_TRUE(contains(all(r), c.says)) << c.database << "\n" << all(r);
    const std::string said = c.says.substr(0, c.says.find(" ("));
    EXPECT_TRUE(contains(testsupport::readFile(log), said)) << c.database << "\n" << testsupport::readFile(log);
    if (c.exitCode == 0) {
      EXPECT_EQ(database->recordedVersions(), allBuilds()) << c.database;
    } else {
      // Refused before anything was written: no build, no row of the run history.
      EXPECT_EQ(database->recordedVersions(), std::vector<std::int32_t>{260200}) << c.database;
      EXPECT_TRUE(database->runHistory().empty()) << c.database;
    }
  }
  // The dry run asks as run does and says what run would do.
  world.setBackup("none");
  world.addDatabase("Plan");
  const auto plan = world.plan("Plan");
  EXPECT_EQ(plan.exitCode, 0) << all(plan);
  EXPECT_TRUE(contains(plan.out, "Backup: no full backup of the database is recorded in msdb (backup-max-age 24 "
                                 "(default)): run would ask on a terminal whether to go on, and refuse without "
                                 "one (exit code 5)"))
      << plan.out;
}

// The run history: a row per run that began to change the database, as it
// ended; a run killed on the way leaves its row running, which `status` and
// `history` show as ended without a word once the lock is free.
TEST_F(DbupdateWire, TheRunHistoryKeepsEachRunsOutcomeAndStatusShowsAKilledOneEndedWithoutAWord) {
  auto completed = world.addDatabase("Fertig");
  ASSERT_EQ(world.run("Fertig", "-q").exitCode, 0);
  const auto rows = completed->runHistory();
  ASSERT_EQ(rows.size(), 1u);
  const auto& row = rows[0];
  EXPECT_EQ(row.outcome, "completed");
  EXPECT_EQ(row.builds, 24);
  EXPECT_EQ(row.from, 260200);
  EXPECT_EQ(row.to, kNewest);
  EXPECT_EQ(row.host, platform::hostName());
  EXPECT_EQ(row.osUser, platform::accountName());
  EXPECT_TRUE(row.program.starts_with("dbupdate ") && contains(row.program, ", component QEVyDBU2602 "))
      << row.program;
  EXPECT_FALSE(contains(row.program, "/")) << row.program;
  EXPECT_TRUE(row.ended.has_value());

  auto failed = world.addDatabase(
      "Fehler", nlohmann::json::parse(R"([{"operation": "Execute", "pattern": "'KFX-Steuern'", "number": 50006,
                                           "description": "Vorlage gesperrt"}])"));
  ASSERT_EQ(world.run("Fehler", "-q").exitCode, 1);
  ASSERT_EQ(failed->runHistory().size(), 1u);
  EXPECT_EQ(failed->runHistory()[0].outcome, "failed at build 26.02.1");
  EXPECT_EQ(failed->runHistory()[0].builds, 0);

  struct Signalled {
    const char* database;
    int signal;
  } signalled[] = {{"Beendet", SIGTERM}, {"Getoetet", SIGKILL}};
  for (const auto& c : signalled) {
    auto database = world.addDatabase(c.database);
    std::atomic<pid_t> pid{-1};
    database->onBatch(2500, [&] { ::kill(pid.load(), c.signal); });
    const int out = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    pid = spawn(world.runCommandLine(c.database), out, world.tmp().path() / (std::string(c.database) + ".err"));
    ::close(out);
    const int status = waitFor(pid.load());
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << c.database << ": status " << status;
    for (int i = 0; i < 200 && database->lockHolder(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(database->runHistory().size(), 1u) << c.database;
  }
  // Stopped in the build after the last one it recorded.
  const auto interrupted = world.server().database("Beendet")->runHistory()[0];
  const std::int32_t stands = world.server().database("Beendet")->recordedVersions().back();
  EXPECT_EQ(interrupted.outcome, "interrupted at build " + framework::versionText(stands + 1));
  EXPECT_EQ(interrupted.builds, stands - 260200);
  EXPECT_GT(stands, 260200);
  const auto killed = world.server().database("Getoetet")->runHistory()[0];
  EXPECT_EQ(killed.outcome, "running");
  EXPECT_FALSE(killed.ended.has_value());

  const auto status = world.status("Getoetet");
  EXPECT_EQ(status.exitCode, 0) << all(status);
  EXPECT_TRUE(std::regex_search(status.out,
                                std::regex(R"(\nRun history \(dbo\.DBUpdateRunHistory\), newest first:\n  \S+ \S+ to )"
                                           R"(\(no end\)  ended without a word  26\.02\.0 to 26\.02\.24, \? builds )"
                                           R"(completed  \S+@\S+, installation type 0, dbupdate )")))
      << status.out;
  // The next run completes the update; the history holds both, newest first.
  ASSERT_EQ(world.run("Getoetet", "-q").exitCode, 0);
  const auto history = world.history("Getoetet", "--json --limit 5");
  ASSERT_EQ(history.exitCode, 0) << all(history);
  const auto shown = nlohmann::json::parse(history.out);
  ASSERT_EQ(shown.size(), 2u) << history.out;
  EXPECT_EQ(shown[0]["outcome"], "completed");
  EXPECT_EQ(shown[1]["outcome"], "ended without a word");
  EXPECT_EQ(shown[1]["ended"], nullptr);
  const auto one = world.history("Getoetet", "--limit 1");
  EXPECT_EQ(one.exitCode, 0) << all(one);
  EXPECT_TRUE(contains(one.out, "  completed  ")) << one.out;
  EXPECT_FALSE(contains(one.out, "without a word")) << one.out;
  const auto json = nlohmann::json::parse(world.status("Fertig", "--json").out);
  ASSERT_EQ(json["runHistory"].size(), 1u) << json.dump();
  EXPECT_EQ(json["runHistory"][0]["outcome"], "completed");
  EXPECT_EQ(json["runHistory"][0]["buildsCompleted"], 24);
  EXPECT_EQ(json["backup"]["state"], "found");
}

}  // namespace
