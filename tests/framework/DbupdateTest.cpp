// dbupdate as a user runs it: exit codes, what it prints, the trace it writes.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>

#include <nlohmann/json.hpp>

#include "support/ProgramRun.h"
#include "support/ScopedEnv.h"

namespace {

namespace fs = std::filesystem;

using Result = testsupport::ProgramResult;

// Fixture for every test below: each test gets its own temporary folder `tmp_`, which is handed to
// every program run and holds the files the test writes.
class DbupdateTest : public ::testing::Test {
 protected:
  // Writes `content` (empty by default) to `name` inside the temporary folder and returns the full
  // path. Tests that call it again with the same name, as the loops below do, rely on the file
  // being written afresh.
  fs::path file(const std::string& name, const std::string& content = {}) { return tmp_.file(name, content); }
  static std::string read(const fs::path& p) { return testsupport::readFile(p); }
  // Runs the program at the path `DBUPDATE` with the given arguments under `timeout 60`, so a
  // command that hangs is stopped after 60 seconds instead of blocking the suite. Standard output,
  // standard error and the exit code come back in the result.
  Result run(const std::string& arguments) {
    return testsupport::runProgram(std::string("timeout 60 ") + DBUPDATE + " " + arguments, tmp_);
  }

  // `dir_` must be declared after `tmp_`: members are initialised in declaration order, so the
  // reference is bound only once `tmp_` exists.
  testsupport::TempDir tmp_{"dbupdate-test"};
  const fs::path& dir_ = tmp_.path();
};

// Output is captured rather than shown on a terminal, so nothing written to standard output may
// carry an escape or other control byte.
TEST_F(DbupdateTest, PlanRunsEveryBuildWithoutControlCharactersInAPipe) {
  Result r = run("plan --log " + file("update.log").string());
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The first line names the newest build. The last build's line gives its task count, 6 for
  // 26.02.24.
  EXPECT_NE(r.out.find("Aktualisierung auf Build '26.02.1'\n"), std::string::npos);
  EXPECT_NE(r.out.find("Datenbankupdate '26.02.24' abgeschlossen - 6 Aufgaben --> OK"), std::string::npos);
  EXPECT_NE(r.out.find("Summary: 24 builds run, "), std::string::npos) << r.out;
  // Every byte must be a newline or at least 0x20. Tab, CR and ESC all fail, while the bytes of
  // UTF-8 letters pass because the cast makes them 0x80 or above.
  for (char c : r.out)
    ASSERT_TRUE(c == '\n' || static_cast<unsigned char>(c) >= 0x20) << "control character " << int(c);
  // Each log line holds tab-separated fields; one of them is the kind `entry`, followed by the
  // prefixed message of the build before the last.
  const std::string log = read(dir_ / "update.log");
  EXPECT_NE(log.find("\tentry\tDatenbankupdate: Datenbankupdate '26.02.23' abgeschlossen - 10 Aufgaben --> OK\n"),
            std::string::npos);
}

// The trace is JSON Lines, one object per call, and `seq` must rise strictly from line to line.
// `previous` starts at 0, so the first `seq` must be at least 1.
TEST_F(DbupdateTest, TraceHoldsEveryStatementInCallOrder) {
  const fs::path trace = file("trace.jsonl");
  // `--from 260222` puts the database at 26.02.22, so exactly builds 23 and 24 run, as the comment
  // below spells out.
  Result r = run("plan --from 260222 --trace " + trace.string());
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::ifstream in(trace);
  std::uint64_t previous = 0;
  std::vector<std::string> statements;
  for (std::string line; std::getline(in, line);) {
    auto j = nlohmann::json::parse(line);
    EXPECT_GT(j["seq"].get<std::uint64_t>(), previous);
    previous = j["seq"].get<std::uint64_t>();
    // A statement is a DBUSession `Execute` call. Its SQL is the `String` member of the first
    // argument, each argument being an object keyed by its type.
    if (j["object"] == "DBUSession" && j["operation"] == "Execute")
      statements.push_back(j["arguments"][0]["String"].get<std::string>());
  }
  // Build 23: the System area's statements, two statements of the script and the
  // version records; build 24: its script.
  ASSERT_GE(statements.size(), 4u);
  // The first statement comes from build 23's System area, before any script statement.
  EXPECT_NE(statements[0].find("UPDATE Person_v4 "), std::string::npos) << statements[0];
  // The first statement naming diHerkunft is the first of the two script statements. The one right
  // after it must be the second one.
  const auto script = std::find_if(statements.begin(), statements.end(), [](const std::string& s) {
    return s.find("diHerkunft") != std::string::npos;
  });
  ASSERT_NE(script, statements.end());
  // Guards `script[1]` below, so a trace that ends on the matching statement fails here instead of
  // reading past the end.
  ASSERT_NE(script + 1, statements.end());
  EXPECT_NE(script[1].find("REp_MossSteuersaetzePersist"), std::string::npos);
  // The last statement executed comes from build 24's script.
  EXPECT_NE(statements.back().find("RechnungDocumentGuidStorno"), std::string::npos);
}

// The built-in scenario answers the highest id of a table one higher after
// each row written, as a database would: no two new rows share a key.
TEST_F(DbupdateTest, BuiltInScenarioGivesEveryNewRowItsOwnKey) {
  // Without `--from`, plan runs all builds, so every insert of every build lands in the trace.
  const fs::path trace = file("trace.jsonl");
  Result r = run("plan --trace " + trace.string());
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::map<std::string, std::vector<std::string>> keys;  // table -> first value of each insert
  std::ifstream in(trace);
  for (std::string line; std::getline(in, line);) {
    auto j = nlohmann::json::parse(line);
    if (j["object"] != "DBUSession" || j["operation"] != "Execute") continue;
    const std::string sql = j["arguments"][0]["String"].get<std::string>();
    // Only inserts are counted. For example, "INSERT INTO tGgwBasis (a, b) VALUES ( 7, 'x')" gives
    // the table `tGgwBasis` and the key `7`.
    if (!sql.starts_with("INSERT INTO ")) continue;
    // "INSERT INTO " is 12 characters, so the table name runs from offset 12 up to the next space.
    const std::string table = sql.substr(12, sql.find(' ', 12) - 12);
    std::size_t at = sql.find("VALUES (");
    if (at == std::string::npos) continue;
    // "VALUES (" is 8 characters. Spaces after the parenthesis are skipped, and the key is taken
    // up to the first comma, or to the end if there is none.
    at = sql.find_first_not_of(' ', at + 8);
    keys[table].push_back(sql.substr(at, sql.find(',', at) - at));
  }
  // The expected count of inserts for each table. For Dokumentvorlagen, the 3 rows whose keys
  // start at 1001 come before the row at index 3 that is checked below.
  const std::pair<const char*, std::size_t> tables[] = {
      {"Dokumentvorlagen", 3 + 160}, {"tDokVRegTreeDefault", 3 + 159}, {"tGgwBasis", 31},
      {"tTaetigkeit", 31},           {"tAngelegenheitTaetigkeit", 33 + 2},
  };
  for (const auto& [table, rows] : tables) {
    // Taken as a copy: sorting it must not reorder `keys`, whose first and fourth entries are
    // checked after the loop. `operator[]` also creates an empty list for a table with no insert,
    // which then fails on the count.
    auto ids = keys[table];
    EXPECT_EQ(ids.size(), rows) << table;
    std::sort(ids.begin(), ids.end());
    // After sorting, any key used twice sits next to itself, so `adjacent_find` finds every
    // repeat. Keys compare as text here, which is enough to tell equal from unequal.
    EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end()) << table << " repeats a key";
  }
  // Starting at 1001, index 3 must hold 1004: the ids go 1001, 1002, 1003, 1004 with no restart
  // and no gap where the build changes.
  EXPECT_EQ(keys["Dokumentvorlagen"].front(), "1001");
  EXPECT_EQ(keys["Dokumentvorlagen"][3], "1004");  // build 2 counts on from the highest id
}

TEST_F(DbupdateTest, InjectedFailureExitsOneWithTheWholeChain) {
  // The scenario starts at 26.02.22. It answers the GetValue query matching the regular expression
  // with 3, and makes the Execute of the statement naming diHerkunft fail with the given number,
  // description and source.
  const fs::path scenario = file("fail.json", R"({
    "from": 260222,
    "answers": [{"operation": "GetValue", "pattern": "^SELECT TOP 1 GebV_Id ", "answer": 3}],
    "failures": [{"operation": "Execute", "pattern": "diHerkunft", "number": -2147217900,
                  "description": "Ungültiger Spaltenname", "source": "Microsoft OLE DB Provider for SQL Server"}]
  })");
  Result r = run("plan --scenario " + scenario.string());
  // A failed update exits with 1, unlike the exit code 2 used below for bad input.
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("error 50001"), std::string::npos) << r.err;
  // Each frame of the call chain, indented by four spaces, and the final error line must each
  // appear somewhere in standard error; their order is not checked.
  for (const char* line : {"    mImportSQLScripts\n", "    QEVyDBU2602.CDBUpdate_SQL.gUpdateBuild(260223)\n",
                           "    QEVyDBU2602.CDBUpdate.mUpdateBuild (23)\n", "    QEVyDBU2602.CDBUpdate.gDBU\n",
                           "Fehler: Ungültiger Spaltenname (SQLSTATE 42000, Fehler 50000); Fehlernummer: -2147217900"})
    EXPECT_NE(r.err.find(line), std::string::npos) << line << "\n" << r.err;
  // The run stops at the failing build, so build 24 never starts.
  EXPECT_EQ(r.out.find("Build '26.02.24'"), std::string::npos) << "a build after the failure ran";
}

TEST_F(DbupdateTest, BadInputExitsTwo) {
  const fs::path broken = file("broken.json", "{\n  \"from\": 260200,\n  \"form\": 1\n}\n");
  Result r = run("plan --scenario " + broken.string());
  EXPECT_EQ(r.exitCode, 2);
  // Errors in a scenario file are reported as path:line:column, the way compilers report them.
  EXPECT_NE(r.err.find(broken.string() + ":3:3: unknown member \"form\""), std::string::npos) << r.err;
  EXPECT_EQ(run("plan --no-such-option").exitCode, 2);
  // Each of these command lines is refused with exit code 2 before anything runs.
  EXPECT_EQ(run("tasks").exitCode, 2);  // --from is required
  EXPECT_EQ(run("scripts --build 7").exitCode, 2);
}

TEST_F(DbupdateTest, TasksPrintsABareNumber) {
  // tasks prints only the count and a newline, so scripts can read it: 14 tasks lie above
  // 26.02.10, and none above 26.03.0.
  EXPECT_EQ(run("tasks --from 260210").out, "14\n");
  EXPECT_EQ(run("tasks --from 260300").out, "0\n");
}

TEST_F(DbupdateTest, ScriptsListsAndSplitsAsTheRunnerDoes) {
  // With no option, scripts lists each of the component's scripts with the number of statements it
  // splits into.
  Result list = run("scripts");
  ASSERT_EQ(list.exitCode, 0) << list.err;
  EXPECT_NE(list.out.find("DBU260203  20 statements\n"), std::string::npos) << list.out;

  // Build 3 is the script DBU260203, so its JSON holds the same 20 statements as the listing.
  Result build = run("scripts --build 3 --json");
  ASSERT_EQ(build.exitCode, 0) << build.err;
  auto j = nlohmann::json::parse(build.out);
  EXPECT_EQ(j["statements"].size(), 20u);
  EXPECT_EQ(j["message"], "");

  // The second batch creates a procedure without a dbo schema, which stops the splitter.
  const fs::path script = file("new.sql", "SELECT 1\r\nGO\r\nCREATE PROCEDURE X AS SELECT 2\r\nGO\r\n");
  Result checked = run("scripts --json --file " + script.string());
  EXPECT_EQ(checked.exitCode, 2);
  auto k = nlohmann::json::parse(checked.out);
  // Only the statement read before the stop is returned. It keeps its CRLF, and the GO line is not
  // part of it. The message keeps the CRLF line ends of the script, and the exit code is 2.
  EXPECT_EQ(k["statements"], nlohmann::json::array({"SELECT 1\r\n"}));
  EXPECT_EQ(k["message"], "In der Zeile \r\nCREATE PROCEDURE X AS SELECT 2\r\nfehlt die DBO-Angabe!\r\n");
}

TEST_F(DbupdateTest, WriteErrorsOfLogAndTraceFailTheRun) {
  // A full disk must not lose the log or the trace silently.
  for (const char* option : {"--log", "--trace"}) {
    // /dev/full opens without error, but every write to it fails with ENOSPC, so the failure shows
    // only when the output is written. That is exit code 1, and the message names the option.
    Result r = run(std::string("plan --from 260223 ") + option + " /dev/full");
    EXPECT_EQ(r.exitCode, 1) << option;
    EXPECT_NE(r.err.find(std::string("dbupdate: ") + option +
                         " could not be written completely: /dev/full: No space left on device"),
              std::string::npos)
        << option << "\n" << r.err;
  }
  // A log that cannot even be opened is bad input, exit code 2, unlike a write that fails later.
  Result r = run("plan --log " + dir_.string() + "/no/such/folder/update.log");
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_NE(r.err.find("No such file or directory"), std::string::npos) << r.err;
}

TEST_F(DbupdateTest, EveryInputIsARegularFileWithinItsSizeAndNoFifoOrDeviceIsWaitedFor) {
  // A FIFO nobody writes or reads would block the open for ever, /dev/zero
  // never ends: `timeout` only keeps a regression from hanging the suite.
  const fs::path fifo = dir_ / "fifo";
  // Opening a FIFO for writing blocks until a reader opens it, and opening it for reading blocks
  // until a writer does. A FIFO is therefore refused as any input or output.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Just over 70 KiB of text, above the 64 KiB limit for settings files.
  const std::string big = file("big.conf", "# " + std::string(70 * 1024, 'x') + "\n").string();
  struct Case {
    std::string arguments, says;
  } cases[] = {
      {"plan --settings /dev/zero", "not a regular file"},
      {"plan --settings " + fifo.string(), "not a regular file"},
      {"plan --settings " + big, "a settings file holds at most 64 KiB"},
      {"plan --scenario /dev/urandom", "not a regular file"},
      {"plan --scenario " + fifo.string(), "not a regular file"},
      {"scripts --file /dev/urandom", "not a regular file"},
      {"scripts --check --file " + fifo.string(), "not a regular file"},
      {"summary " + fifo.string(), "not a regular file"},
      {"run --targets /dev/zero", "not a regular file"},
      {"run --targets " + fifo.string(), "not a regular file"},
      {"plan --log " + fifo.string(), "a pipe that no process reads"},
      {"plan --trace " + fifo.string(), "a pipe that no process reads"},
      {"plan --sql " + fifo.string(), "a pipe that no process reads"},
  };
  // Every case must be refused with exit code 2, and standard error must give the reason.
  for (const auto& c : cases) {
    Result r = run(c.arguments);
    EXPECT_EQ(r.exitCode, 2) << c.arguments << "\n" << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << c.arguments << "\n" << r.err;
  }
  // The server registry is named by the environment variable `QEV_SERVER_REGISTRY`, set for this
  // one command only, and gets the same regular-file check.
  for (const std::string& registry : {std::string("/dev/zero"), fifo.string()}) {
    // Calls runProgram directly because the variable assignment has to come before `timeout`.
    Result r = testsupport::runProgram("QEV_SERVER_REGISTRY=" + registry + " timeout 60 " + DBUPDATE +
                                           " plan --use-registry", tmp_);
    EXPECT_EQ(r.exitCode, 2) << registry << "\n" << r.err;
    EXPECT_NE(r.err.find(registry + ": not a regular file"), std::string::npos) << registry << "\n" << r.err;
  }
  // What is written where nothing waits: the null device.
  EXPECT_EQ(run("plan --from 260223 --log /dev/null --trace /dev/null").exitCode, 0);
}

// Writing a trace, log or SQL output over the running program or one of its loaded libraries would
// corrupt them, so each such path is refused with exit code 2 and left as it was.
TEST_F(DbupdateTest, AnOutputThatIsTheProgramALoadedLibraryOrStandardOutputIsRefused) {
  // A copy of the program and its libraries, so that a regression breaks only the copy.
  const fs::path bin = dir_ / "bin";
  fs::create_directories(bin);
  // Copies every .so file in the program's folder and the program itself. The cases below then
  // target only the copies.
  for (const auto& entry : fs::directory_iterator(fs::path(DBUPDATE).parent_path()))
    if (entry.path().extension() == ".so" || entry.path().filename() == "dbupdate")
      fs::copy_file(entry.path(), bin / entry.path().filename());
  const std::string program = (bin / "dbupdate").string();
  struct Case {
    std::string output, says;
  } cases[] = {
      {"--trace " + (bin / "libdbu_automation.so").string(), "is the library "},
      {"--log " + (bin / "libdbu_suite.so").string(), "is the library "},
      {"--sql " + (bin / "libdbu_host.so").string(), "is the library "},
      {"--trace " + program, "is the program"},
  };
  for (const auto& c : cases) {
    // Each case is "option path". The text after the first space is the path, whose size is taken
    // before the run and must be the same after it.
    const auto size = fs::file_size(c.output.substr(c.output.find(' ') + 1));
    Result r = testsupport::runProgram(program + " plan --from 260223 " + c.output, tmp_);
    EXPECT_EQ(r.exitCode, 2) << c.output << "\n" << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << c.output << "\n" << r.err;
    // An unchanged size shows that the file was not truncated or opened for writing.
    EXPECT_EQ(fs::file_size(c.output.substr(c.output.find(' ') + 1)), size) << c.output;
  }
  // Run without a refused output, the copy still works, so the copied libraries are intact.
  EXPECT_EQ(testsupport::runProgram(program + " plan --from 260223", tmp_).exitCode, 0);
  // Standard output goes to a file here: a trace opened on it would write over what is printed.
  for (const char* option : {"--trace", "--log"}) {
    // `/dev/stdout` names the file that standard output is captured to, so the program must detect
    // that the two are the same file.
    Result r = run(std::string("plan --from 260223 ") + option + " /dev/stdout");
    EXPECT_EQ(r.exitCode, 2) << option << "\n" << r.err;
    EXPECT_NE(r.err.find("is the file standard output goes to"), std::string::npos) << option << "\n" << r.err;
  }
}

// The msgbox text holds ESC and BEL, and the description holds ESC, CR LF and the C1 character
// U+009B, which a JSON string stores as the UTF-8 bytes C2 9B.
TEST_F(DbupdateTest, ControlCharactersFromOutsideAreShownEscapedOnTheScreenAndInTheLog) {
  // A message box and a failure whose texts would set the clipboard, hide
  // text and start a control sequence (C1 CSI) on a terminal.
  const fs::path scenario = file("s.json", R"({"from": 260223, "plugin": {"260224": {"tasks": 1,
      "events": [{"channel": "msgbox", "kind": 0, "text": "Box\u001b]52;c;SGVsbG8=\u0007"}],
      "fail": {"number": 50000, "description": "Fehler\u001b[8m\r\nzweite\u009b2J Zeile"}}}})");
  const fs::path log = dir_ / "update.log";
  Result r = run("plan --scenario " + scenario.string() + " --log " + log.string());
  EXPECT_EQ(r.exitCode, 1) << r.err;
  // None of the raw bytes may reach standard output, standard error or the log. For U+009B this
  // means the two-byte UTF-8 sequence.
  for (const std::string& text : {r.out, r.err, read(log)}) {
    EXPECT_EQ(text.find('\x1b'), std::string::npos) << text;
    EXPECT_EQ(text.find('\x07'), std::string::npos) << text;
    EXPECT_EQ(text.find("\xc2\x9b"), std::string::npos) << text;
  }
  EXPECT_NE((r.out + r.err).find("Box\\u001B]52;c;SGVsbG8=\\u0007"), std::string::npos) << r.out << r.err;
  EXPECT_NE(r.err.find("Fehler\\u001B[8m"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("zweite\\u009B2J Zeile"), std::string::npos) << r.err;
  EXPECT_NE(read(log).find("Box\\u001B]52;c;SGVsbG8=\\u0007"), std::string::npos) << read(log);
  EXPECT_NE(read(log).find("Fehler\\u001B[8m"), std::string::npos) << read(log);
}

// Each case names an output that is the same file as an input or as another output. The program
// must refuse it with exit code 2 before it opens anything for writing.
TEST_F(DbupdateTest, AnOutputThatIsAnInputOrAnotherOutputIsRefusedBeforeAnythingIsWritten) {
  const std::string scenarioText = "{\"from\": 260223}\n";
  const fs::path scenario = file("s.json", scenarioText);
  fs::create_directories(dir_ / "sub");
  // The same file reached through a symbolic link.
  fs::create_symlink(scenario, dir_ / "link.json");
  // The same file through a hard link: a second name for one inode, so comparing paths cannot
  // catch it.
  fs::create_hard_link(scenario, dir_ / "hard.json");
  // Naming the dangling link as one output and its target as the other must still count as one
  // file, although neither exists yet.
  fs::create_symlink(dir_ / "out.log", dir_ / "dangling.log");  // out.log does not exist yet
  const fs::path library = file("lib.so", "not a library");
  const fs::path registry = file("servers.reg", "# servers\n");
  // Sets the registry path in the environment; the registry case relies on it reaching the
  // program.
  const testsupport::ScopedEnv registryFile("QEV_SERVER_REGISTRY", registry.string());
  const std::string s = " --scenario " + scenario.string();
  struct Case {
    std::string arguments;
    std::string message;
  };
  // The path through `sub/..` must resolve to `s.json`.
  const Case cases[] = {
      {"plan" + s + " --trace " + scenario.string(),
       "--trace " + scenario.string() + " and --scenario " + scenario.string() +
           " are the same file: an output must not overwrite an input"},
      {"plan" + s + " --log " + (dir_ / "sub" / ".." / "s.json").string(), "and --scenario"},
      {"plan" + s + " --trace " + (dir_ / "link.json").string(), "and --scenario"},
      {"plan" + s + " --trace " + (dir_ / "hard.json").string(), "and --scenario"},
      {"plan --trace " + (dir_ / "out.log").string() + " --log " + (dir_ / "out.log").string(),
       "--log " + (dir_ / "out.log").string() + " and --trace " + (dir_ / "out.log").string() +
           " are the same file: each output needs a file of its own"},
      {"plan --log " + (dir_ / "dangling.log").string() + " --trace " + (dir_ / "out.log").string(),
       "each output needs a file of its own"},
      {"plan --component " + library.string() + " --trace " + library.string(),
       "and --component " + library.string() + " are the same file"},
      {"plan --use-registry --log " + registry.string(), "and the server registry " + registry.string()},
      {"run --dsn Kanzlei --installation-type 0 --trace " + (dir_ / "out.log").string() + " --log " + (dir_ / "out.log").string(),
       "each output needs a file of its own"},
      {"run --dsn Kanzlei --installation-type 0 --data-path " + dir_.string() + " --log " + file("daten.ini", "[RELATIV]\n").string(),
       "and daten.ini of the data folder " + dir_.string() + "/daten.ini are the same file"},
  };
  // After each refusal, the checks below make sure no input changed and no output was created.
  for (const auto& c : cases) {
    Result r = run(c.arguments);
    EXPECT_EQ(r.exitCode, 2) << c.arguments << "\n" << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.arguments << "\n" << r.err;
    // The scenario is read back after every case: a refused output must not have truncated it.
    EXPECT_EQ(read(scenario), scenarioText) << c.arguments;
    EXPECT_EQ(read(library), "not a library") << c.arguments;
    EXPECT_EQ(read(registry), "# servers\n") << c.arguments;
    EXPECT_EQ(read(dir_ / "daten.ini"), "[RELATIV]\n") << c.arguments;
    // `out.log` must never appear, whether named directly or through the dangling link: the check
    // must come before any open for writing.
    EXPECT_FALSE(fs::exists(dir_ / "out.log")) << c.arguments;
  }
  // Two outputs to one device lose nothing.
  Result r = run("plan --from 260223 --trace /dev/null --log /dev/null");
  // The null device is the exception: two outputs may share it.
  EXPECT_EQ(r.exitCode, 0) << r.err;
}

// Each of these is refused with exit code 2 and a reason, whether a bad version, a missing or
// unloadable component, or an unreadable script file or encoding.
TEST_F(DbupdateTest, BadOptionsAndFilesExitTwoWithTheReason) {
  struct Case {
    std::string arguments;
    std::string message;
  };
  const fs::path notALibrary = file("not-a-library.so", "text");
  const Case cases[] = {
      {"plan --from 260210 --target 260205", "the target 260205 lies below the database's version 260210"},
      {"plan --target 0", "--target"},
      {"plan --target -3", "--target"},
      {"run --dsn Kanzlei --from 260210 --target 260205",
       "the target 260205 lies below the database's version 260210"},
      {"run --dsn Kanzlei --from -1", "--from"},
      {"plan --from -1", "--from"},
      {"plan --component " + dir_.string() + "/missing.so", "missing.so does not exist"},
      {"plan --component " + notALibrary.string(), "the update component cannot be loaded"},
      {"scripts --file " + dir_.string(), dir_.string() + ": Is a directory"},
      {"scripts --file " + dir_.string() + "/missing.sql", "missing.sql: No such file or directory"},
      {"scripts --file " + file("x.sql", "SELECT 1").string() + " --encoding latin-9", "unknown encoding"},
  };
  for (const auto& c : cases) {
    Result r = run(c.arguments);
    EXPECT_EQ(r.exitCode, 2) << c.arguments << "\n" << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.arguments << "\n" << r.err;
    // The refusal comes before the update starts, so no update-failure text may appear.
    EXPECT_EQ(r.err.find("Update failed"), std::string::npos) << c.arguments;
  }
}

// `plan` refuses what `run` refuses, with the same words, before anything runs.
TEST_F(DbupdateTest, PlanAppliesRunsVersionGuards) {
  const fs::path older = file("older.json", R"({"from": 250410})");
  // Versions are six digits read in pairs as release year, month and build. For example, 255299
  // reads as 25.52.99, and 270100 as 27.01.0, with the leading zero of the build dropped. A case
  // may also give an expected exit code of 0.
  struct Case {
    std::string arguments;
    int exitCode;
    std::string says;
  } cases[] = {
      {"plan --from 255299", 2,
       "--from gives 25.52.99, a version of release 25.52; this component updates release 26.02 (builds 26.02.1 "
       "to 26.02.24): give --from 260200"},
      {"plan --scenario " + older.string(), 2, "the scenario gives 25.04.10, a version of release 25.04"},
      {"plan --from 270100", 2, "--from gives 27.01.0, a version of the later release 27.01"},
      {"plan --from 260230", 0, "--from gives 26.02.30, newer than 26.02.24, the newest build of this component: "
                                "nothing to do"},
      {"plan --from 026.02.01", 2, "\"026.02.01\" is no version"},
  };
  for (const auto& c : cases) {
    // The same trace file is written afresh for each case, so an entry from an earlier case cannot
    // leak into the check.
    const fs::path trace = file("trace.jsonl");
    Result r = run(c.arguments + " --trace " + trace.string());
    EXPECT_EQ(r.exitCode, c.exitCode) << c.arguments << "\n" << r.err;
    EXPECT_NE((r.out + r.err).find(c.says), std::string::npos) << c.arguments << "\n" << r.out << r.err;
    // No DBUSession entry in the trace shows that the refusal came before any statement, even in
    // the "nothing to do" case that exits 0.
    EXPECT_EQ(read(trace).find("\"object\":\"DBUSession\""), std::string::npos) << c.arguments;
  }
  // A target below the newest build is the component's own rule: plan shows it and says so.
  Result r = run("plan --from 260222 --target 260223");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("the target 26.02.23 lies below the newest build 26.02.24: every build runs, only those "
                       "below the target are recorded (run refuses such a target)"),
            std::string::npos)
      << r.out;
}

// `statements` holds either the expected statements, when the exit code is 0, or text the error
// must contain.
TEST_F(DbupdateTest, ScriptFilesAreReadStrictly) {
  struct Case {
    const char* name;
    std::string bytes;
    const char* encoding;
    int exitCode;
    nlohmann::json statements;  // or the error's text
  };
  // In order, the cases check that a UTF-8 mark is skipped even when another encoding is named;
  // that an invalid byte is reported by its offset, here 18 because "SELECT 1\r\n" is 10 bytes and
  // "SELECT '" 8 more; that a UTF-16 mark decides the decoding; that an odd byte count is refused;
  // and that Windows-1252 is decoded. The UTF-16 strings pass a length, since their NUL bytes
  // would end a C string.
  const Case cases[] = {
      {"UTF-8 mark skipped", "\xEF\xBB\xBFGO\r\nSELECT '\xC3\xA4'\r\n", "utf-8", 0, {"SELECT '\u00E4'\r\n"}},
      {"UTF-8 mark decides", "\xEF\xBB\xBF-- x\r\nSELECT 1", "windows-1252", 0, {"SELECT 1"}},
      {"invalid UTF-8", "SELECT 1\r\nSELECT '\xC3('\r\n", "utf-8", 2, "invalid UTF-8 at byte offset 18"},
      {"UTF-16 LE", std::string("\xFF\xFEG\0O\0\r\0\n\0S\0\xE4\0", 14), "utf-8", 0, {"S\u00E4"}},
      {"UTF-16 BE", std::string("\xFE\xFF\0S\0Q", 6), "windows-1252", 0, {"SQ"}},
      {"UTF-16 cut in half", std::string("\xFF\xFES\0Q", 5), "utf-8", 2, "half a character"},
      {"Windows-1252", "SELECT '\xE4'", "windows-1252", 0, {"SELECT '\u00E4'"}},
  };
  // Each case writes its bytes to the same script file and splits it with the named encoding.
  for (const auto& c : cases) {
    const fs::path script = file("s.sql", c.bytes);
    Result r = run("scripts --json --encoding " + std::string(c.encoding) + " --file " + script.string());
    EXPECT_EQ(r.exitCode, c.exitCode) << c.name << "\n" << r.err;
    // With exit code 0, the statements must match exactly. Otherwise, standard error must contain
    // the expected error text.
    if (c.exitCode == 0)
      EXPECT_EQ(nlohmann::json::parse(r.out)["statements"], c.statements) << c.name;
    else
      EXPECT_NE(r.err.find(c.statements.get<std::string>()), std::string::npos) << c.name << "\n" << r.err;
  }
}

// Without `--json`, each statement is printed under a "Statement i of n" header, with CRLF and
// bare CR line ends turned into LF.
TEST_F(DbupdateTest, ScriptFileStatementsAreNumberedWithLfLineEnds) {
  struct Case {
    const char* name;
    std::string bytes;  // Windows-1252
    int exitCode;
    std::string out;
  };
  // In the second case, the leading tab of the UPDATE line comes out as a space. The count is 2,
  // the statements read before the CREATE VIEW line stopped the splitter, and that line follows
  // the stop header.
  const Case cases[] = {
      {"last statement without break", "A\r\nGO\r\nB", 0,
       "-- Statement 1 of 2\nA\n-- Statement 2 of 2\nB\n"},
      {"stopped at a CREATE line without dbo",
       "SELECT '\xE4'\r\nGO\r\n\tUPDATE t\nSET a = 1\r\nGO\r\nB\rC\r\nCREATE VIEW V AS SELECT 1\r\nGO\r\n", 2,
       "-- Statement 1 of 2\nSELECT '\u00E4'\n-- Statement 2 of 2\n UPDATE t\nSET a = 1\n"
       "-- The splitter stopped:\nIn der Zeile \nCREATE VIEW V AS SELECT 1\nfehlt die DBO-Angabe!\n"},
  };
  // The printed statements must match exactly, and the exit code is 0 for a full split or 2 when
  // the splitter stopped.
  for (const auto& c : cases) {
    Result r = run("scripts --file " + file("s.sql", c.bytes).string());
    EXPECT_EQ(r.exitCode, c.exitCode) << c.name << "\n" << r.err;
    EXPECT_EQ(r.out, c.out) << c.name;
  }
}

// For each output mode, standard output goes to /dev/full, so every write of the result fails. The
// exit code must be 1, with exactly one line on standard error.
TEST_F(DbupdateTest, ScriptsThatCannotBeWrittenFailTheCommand) {
  const fs::path script = file("s.sql", "SELECT 1\r\nGO 2\r\nSELECT 2\r\n");
  for (const char* options : {"", " --json", " --check", " --check --json"}) {
    const std::string command = "scripts --file " + script.string() + options;
    // The redirections need a shell, so this test uses `std::system` instead of `run`, without
    // `timeout`.
    const int status = std::system((std::string(DBUPDATE) + " " + command + " > /dev/full 2> " +
                                    (dir_ / "err.txt").string()).c_str());
    // A run ended by a signal is counted as -1 and so fails the check.
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 1) << command;
    EXPECT_EQ(read(dir_ / "err.txt"), "dbupdate: standard output: No space left on device\n") << command;
  }
}

// With no file, check goes through the component's own 10 scripts, and none of them has a finding.
TEST_F(DbupdateTest, CheckReportsAsCompilersDoWithACountPerSeverity) {
  Result clean = run("scripts --check");
  EXPECT_EQ(clean.exitCode, 0) << clean.out << clean.err;
  EXPECT_EQ(clean.out, "10 scripts checked: nothing to report\n");

  const fs::path script =
      file("new.sql", "UPDATE t SET a = 'x/*'\r\nGO 2\r\nSELECT 1 */\r\nSELECT 'a\tb', 1>>vbcrlf<<GO\r\n");
  Result r = run("scripts --check --file " + script.string());
  EXPECT_EQ(r.exitCode, 1) << r.err;
  const std::string name = script.string();
  EXPECT_EQ(r.out, name + ":1:20: error: '/*' inside a string starts a comment: this line and every line up to "
                          "the next '*/' are dropped, to line 3 [comment-in-string]\n" +
                       name + ":4:10: warning: a tab inside a string becomes a space [tab-in-string]\n" +
                       name + ":4:16: error: '>>VBCRLF<<' (in any letter case) puts GO on a line of its own: the "
                              "batch ends there [marker-go]\n" +
                       "1 script checked: 2 errors, 1 warning, 0 notes\n");
}

// Written as sample databases are published: the view without a schema ends
// what the splitter reads, and the report says so, with nothing after it.
TEST_F(DbupdateTest, CheckReportsTheStopOfASampleDatabaseScriptAndNothingAfterIt) {
  // Check reports the stop as an error with exit code 1, while the splitter below exits 2.
  Result r = run(std::string("scripts --check --file ") + SAMPLE_DATABASE_SCRIPT);
  EXPECT_EQ(r.exitCode, 1) << r.err;
  const std::string name = SAMPLE_DATABASE_SCRIPT;
  EXPECT_EQ(r.out, name + ":30:13: warning: a tab inside a string becomes a space [tab-in-string]\n" + name +
                       ":37:38: warning: a tab inside a string becomes a space [tab-in-string]\n" + name +
                       ":56:1: error: 'CREATE VIEW' without dbo stops the splitter: this batch and the 3 after it "
                       "never run (lines 56 to 83) [dbo-stop]\n"
                       "1 script checked: 1 error, 2 warnings, 0 notes\n");
  // The splitter agrees.
  Result split = run(std::string("scripts --file ") + SAMPLE_DATABASE_SCRIPT);
  EXPECT_EQ(split.exitCode, 2);
  EXPECT_NE(split.out.find("-- The splitter stopped:\nIn der Zeile \nCREATE VIEW UmsatzJeMandant\n"),
            std::string::npos)
      << split.out;
}

TEST_F(DbupdateTest, CheckWritesJson) {
  const fs::path script = file("new.sql", "SELECT 'a\tb\r\nc\td'\r\nGO 3\r\n");
  Result r = run("scripts --check --json --file " + script.string());
  EXPECT_EQ(r.exitCode, 1) << r.err;
  const auto j = nlohmann::json::parse(r.out);
  // The whole document is compared, so no member may be added or missing.
  EXPECT_EQ(j, nlohmann::json::parse(R"({"diagnostics": [
      {"file": ")" + script.string() + R"(", "line": 1, "column": 10, "severity": "warning",
       "kind": "tab-in-string", "occurrences": 2, "lastLine": 2,
       "message": "a tab inside a string becomes a space; 1 more in this string, the last at line 2"},
      {"file": ")" + script.string() + R"(", "line": 3, "column": 1, "severity": "error", "kind": "go-count",
       "occurrences": 1, "lastLine": 3, "message": "'GO 3' runs the batch once, not 3 times"}],
    "scripts": 1, "errors": 1, "warnings": 1, "notes": 0, "ignored": 0})"));
  // Build 3's script yields an empty diagnostics list and exit code 0.
  Result clean = run("scripts --check --json --build 3");
  EXPECT_EQ(clean.exitCode, 0) << clean.err;
  EXPECT_EQ(nlohmann::json::parse(clean.out)["diagnostics"], nlohmann::json::array());
}

// `--file` takes several paths, and may be given more than once. Folders are searched down through
// their subfolders for .sql files in any letter case, so `notes.txt` is skipped despite its `GO
// 2`.
TEST_F(DbupdateTest, CheckTakesSeveralFilesAndFoldersAndGoesOnPastAnUnreadableOne) {
  fs::create_directories(dir_ / "set/sub");
  fs::create_directories(dir_ / "none");
  file("set/b.sql", "SELECT 1\r\nGO 2\r\n");
  file("set/sub/a.SQL", "SELECT 'a\tb'\r\n");
  file("set/notes.txt", "GO 2\r\n");
  const fs::path single = file("c.sql", "SELECT 1>>VBCRLF<<\r\n");
  Result r = run("scripts --check --file " + (dir_ / "set").string() + " " + (dir_ / "missing.sql").string() +
                 " --file " + single.string() + " " + (dir_ / "none").string());
  // A path that cannot be read is reported, and checking goes on with the rest. Exit code 2 for
  // the unreadable paths wins over 1 for the error found.
  EXPECT_EQ(r.exitCode, 2);
  const std::string set = (dir_ / "set").string();
  // Findings appear in the order the paths were given, `b.sql` before the file in `sub`. Only the
  // 3 readable scripts count.
  EXPECT_EQ(r.out, set + "/b.sql:2:1: error: 'GO 2' runs the batch once, not 2 times [go-count]\n" + set +
                       "/sub/a.SQL:1:10: warning: a tab inside a string becomes a space [tab-in-string]\n" +
                       single.string() +
                       ":1:9: note: '>>VBCRLF<<' (in any letter case) becomes a line break [marker]\n"
                       "3 scripts checked: 1 error, 1 warning, 1 note\n");
  EXPECT_NE(r.err.find("missing.sql: No such file or directory\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find((dir_ / "none").string() + ": no .sql file in this folder\n"), std::string::npos) << r.err;

  // Splitting, unlike checking, takes one file only and exits 2 when given several.
  Result split = run("scripts --file " + single.string() + " " + single.string());
  EXPECT_EQ(split.exitCode, 2);
  EXPECT_NE(split.err.find("several files are for --check"), std::string::npos) << split.err;
}

// By default only errors fail the check. `--fail-on` lowers the threshold. `--ignore`, given as a
// comma list or repeated, drops findings of a kind, which then count toward neither the summary
// nor the exit code and are shown only as a number in parentheses.
TEST_F(DbupdateTest, CheckExitsOneForErrorsUnlessToldOtherwise) {
  struct Case {
    const char* script;
    const char* options;
    int exitCode;
    const char* count;
  };
  // The summary is the last line, so only its end is compared.
  const Case cases[] = {
      {"SELECT 'a\tb'\r\n", "", 0, "1 script checked: 0 errors, 1 warning, 0 notes\n"},
      {"SELECT 'a\tb'\r\n", "--fail-on warning", 1, "1 script checked: 0 errors, 1 warning, 0 notes\n"},
      {"SELECT 1>>VBCRLF<<\r\n", "--fail-on warning", 0, "1 script checked: 0 errors, 0 warnings, 1 note\n"},
      {"SELECT 1>>VBCRLF<<\r\n", "--fail-on note", 1, "1 script checked: 0 errors, 0 warnings, 1 note\n"},
      {"SELECT 1 -- x>>VBCRLF<<DROP TABLE t\r\n", "", 1, "1 script checked: 1 error, 0 warnings, 0 notes\n"},
      {"SELECT 1>>VBCRLF<<GO\r\n", "", 1, "1 script checked: 1 error, 0 warnings, 0 notes\n"},
      {"GO 2\r\nSELECT 'a\tb'\r\n", "--ignore go-count", 0,
       "1 script checked: 0 errors, 1 warning, 0 notes (1 ignored)\n"},
      {"GO 2\r\nSELECT 'a\tb'\r\n", "--ignore go-count,tab-in-string --fail-on note", 0,
       "1 script checked: nothing to report (2 ignored)\n"},
      {"GO 2\r\nSELECT 'a\tb'\r\n", "--ignore go-count --ignore tab-in-string", 0,
       "1 script checked: nothing to report (2 ignored)\n"},
  };
  const fs::path script = file("s.sql");
  for (const auto& c : cases) {
    // Rewrites the one script file that `script` names, for each case.
    file("s.sql", c.script);
    Result r = run("scripts --check --file " + script.string() + " " + c.options);
    EXPECT_EQ(r.exitCode, c.exitCode) << c.options << "\n" << r.out << r.err;
    EXPECT_TRUE(r.out.ends_with(c.count)) << c.options << "\n" << r.out;
  }
  // An unknown kind or threshold is bad input, exit code 2.
  for (const char* bad : {"--ignore tabs", "--fail-on never"}) {
    Result r = run("scripts --check --file " + script.string() + " " + bad);
    EXPECT_EQ(r.exitCode, 2) << bad;
  }
  Result unknown = run("scripts --check --file " + script.string() + " --ignore tabs");
  // The message for an unknown kind lists the known ones, `dbo-stop` first.
  EXPECT_NE(unknown.err.find("unknown kind of finding \"tabs\" (dbo-stop, "), std::string::npos) << unknown.err;
  // `--ignore` and `--fail-on` belong to `--check`, so a plain split with either is refused with
  // exit code 2.
  EXPECT_EQ(run("scripts --file " + script.string() + " --ignore marker").exitCode, 2);
  EXPECT_EQ(run("scripts --file " + script.string() + " --fail-on note").exitCode, 2);
}

// A UTF-8 file read as Windows-1252 because no encoding was named: said, with
// the option that reads it right, where its first character beyond ASCII is.
TEST_F(DbupdateTest, AUtf8FileReadAsWindows1252GetsAHint) {
  // The hint is given only when no encoding was named, the file has no UTF-8 mark and it decodes
  // as valid UTF-8 with at least one byte beyond ASCII. A lone 0xE4 is not valid UTF-8, so the
  // Windows-1252 case gets no hint.
  const std::string hint =
      "warning: the file is valid UTF-8 but is read as Windows-1252, which changes every character beyond "
      "ASCII: give --encoding utf-8 if it is UTF-8 [encoding]\n";
  struct Case {
    const char* name;
    std::string bytes;
    const char* options;
    bool hinted;
  };
  // In each case, check must print the hint exactly when `hinted` is set, and the split must show
  // its "give --encoding utf-8" part on standard error under the same rule.
  const Case cases[] = {
      {"UTF-8", "SELECT 1\r\nSELECT 'x \xC3\xA4'\r\n", "", true},
      {"UTF-8 named", "SELECT 1\r\nSELECT 'x \xC3\xA4'\r\n", "--encoding utf-8", false},
      {"Windows-1252 named", "SELECT 1\r\nSELECT 'x \xC3\xA4'\r\n", "--encoding windows-1252", false},
      {"Windows-1252", "SELECT 'x \xE4'\r\n", "", false},
      {"ASCII", "SELECT 1\r\n", "", false},
      {"UTF-8 with its mark", "\xEF\xBB\xBFSELECT '\xC3\xA4'\r\n", "", false},
  };
  for (const auto& c : cases) {
    const fs::path script = file("s.sql", c.bytes);
    Result r = run("scripts --check --file " + script.string() + " " + c.options);
    EXPECT_EQ(r.out.find(hint) != std::string::npos, c.hinted) << c.name << "\n" << r.out;
    if (c.hinted) {
      EXPECT_TRUE(r.out.starts_with(script.string() + ":2:11: " + hint)) << r.out;
    }
    // The plain split gives the same hint on standard error.
    Result split = run("scripts --file " + script.string() + " " + c.options);
    EXPECT_EQ(split.err.find("give --encoding utf-8") != std::string::npos, c.hinted) << c.name << "\n" << split.err;
  }
}

// A UTF-16 file without a byte-order mark splits into one batch of NUL
// bytes: said as an error, whatever encoding was named.
TEST_F(DbupdateTest, AUtf16FileWithoutAByteOrderMarkIsSaidToLookLikeUtf16) {
  // Builds UTF-16 from single-byte text by putting a NUL after each byte for little endian, or
  // before it for big endian. For example, 0xE4 becomes E4 00 in little endian, which is U+00E4.
  auto utf16 = [](std::string_view text, bool bigEndian) {
    std::string out;
    for (char c : text) out += bigEndian ? std::string{'\0', c} : std::string{c, '\0'};
    return out;
  };
  const std::string script = "SELECT 1\r\nGO\r\nSELECT '\xE4'\r\n";
  const std::string said = ": the file looks like UTF-16 (";
  struct Case {
    const char* name;
    std::string bytes;
    const char* options;
    const char* look;  // nullptr: not said
  };
  // A file without a mark gets the error at 1:1 with the kind `utf-16`, naming its byte order and
  // how it is being read. With the mark, or in plain Windows-1252, there is no such finding.
  const Case cases[] = {
      {"little endian", utf16(script, false), "", "little endian) without a byte-order mark, but is read as "
                                                   "windows-1252: every character carries a NUL byte"},
      {"big endian", utf16(script, true), "", "big endian) without a byte-order mark"},
      {"little endian, UTF-8 named", utf16("SELECT 1\r\n", false), "--encoding utf-8",
       "little endian) without a byte-order mark, but is read as utf-8"},
      {"little endian with its mark", "\xFF\xFE" + utf16(script, false), "", nullptr},
      {"Windows-1252", script, "", nullptr},
  };
  for (const auto& c : cases) {
    // This local `file` hides the member function, hence `this->file`.
    const fs::path file = this->file("s.sql", c.bytes);
    Result r = run("scripts --check --file " + file.string() + " " + c.options);
    // With the finding the exit code is 1, and the message must open the output.
    if (c.look) {
      EXPECT_EQ(r.exitCode, 1) << c.name << "\n" << r.out << r.err;
      EXPECT_TRUE(r.out.starts_with(file.string() + ":1:1: error" + said + c.look)) << c.name << "\n" << r.out;
      EXPECT_NE(r.out.find("[utf-16]\n"), std::string::npos) << r.out;
    } else {
      EXPECT_EQ(r.out.find(said), std::string::npos) << c.name << "\n" << r.out;
    }
    Result split = run("scripts --file " + file.string() + " " + c.options);
    EXPECT_EQ(split.err.find(said) != std::string::npos, c.look != nullptr) << c.name << "\n" << split.err;
  }
  // Read as UTF-8, its 0xE4 0x00 is refused; the refusal says why.
  const fs::path refused = file("s.sql", utf16(script, false));
  // Named as UTF-8, the file is refused with exit code 2. The 0xE4 is character 22 of the script
  // (10 + 4 + 8 bytes before it), so in little endian it sits at byte offset 44.
  Result r = run("scripts --check --encoding utf-8 --file " + refused.string());
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_NE(r.err.find(refused.string() + said + "little endian) without a byte-order mark: invalid UTF-8 at byte "
                       "offset 44\n"),
            std::string::npos)
      << r.err;
}

// From 26.02.23 one build runs, so "build" is singular in both the heading and the summary.
TEST_F(DbupdateTest, SummaryCountsTheUpdatesOwnStatementsInTheSingularWhereOne) {
  const fs::path trace = file("trace.jsonl");
  Result r = run("plan --from 260223 --trace " + trace.string());
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find(": 1 build (target 260224)"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Summary: 1 build run, "), std::string::npos) << r.out;
  std::ifstream in(trace);
  std::size_t executed = 0;
  for (std::string line; std::getline(in, line);) {
    auto j = nlohmann::json::parse(line);
    // Only Execute entries with depth 0 are counted. The expected summary is built from this
    // count, so the test holds for any number of statements and checks the singular when it is 1.
    if (j["object"] == "DBUSession" && j["operation"] == "Execute" && j["depth"] == 0) ++executed;
  }
  const std::string expected = std::to_string(executed) + (executed == 1 ? " statement" : " statements") +
                               " executed by the scripts and tasks, 0 warnings\n";
  EXPECT_NE(r.out.find(expected), std::string::npos) << r.out;
}

TEST_F(DbupdateTest, TraceShowsNoSecretOfTheConnection) {
  // In connection strings, a braced value may hold `;`, and `}}` inside braces stands for one `}`.
  // The PWD value therefore runs to the last brace and includes ";r3t", and the Password value
  // holds a semicolon.
  const fs::path scenario = file("secret.json", R"({"from": 260223,
    "session": {"dataPath": "/d/", "connectionInfo": "Server=db;PWD={S3c}};r3t};Password={a;b}"}})");
  const fs::path trace = file("trace.jsonl");
  Result r = run("plan --scenario " + scenario.string() + " --trace " + trace.string());
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::string text = read(trace);
  // Both values are replaced whole by `***`, and the server part stays readable.
  EXPECT_NE(text.find("Server=db;PWD=***;Password=***"), std::string::npos);
  // No piece of either value may appear anywhere in the trace.
  for (const char* secret : {"S3c", "r3t", "a;b"}) EXPECT_EQ(text.find(secret), std::string::npos) << secret;
}

}  // namespace
