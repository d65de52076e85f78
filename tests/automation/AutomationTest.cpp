#include <gtest/gtest.h>

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "automation/ClassRegistry.h"
#include "automation/Codepage.h"
#include "automation/Dispatch.h"
#include "automation/Event.h"
#include "automation/Resources.h"
#include "automation/ServerRegistry.h"
#include "automation/Text.h"
#include "support/ComErrorAssert.h"
#include "support/ScopedEnv.h"

using namespace automation;

namespace {

class Greeter : public Dispatch {
 public:
  std::string typeName() const override { return "Greeter"; }
  Variant invoke(std::string_view name, CallKind kind, std::span<Variant> args) override {
    static const MemberTable<Greeter> table = [] {
      MemberTable<Greeter> t;
      t.property("Greeting", [](Greeter& g, std::span<Variant>) { return Variant(g.greeting); });
      t.method("Rename", [](Greeter& g, std::span<Variant> a) {
        requireArgumentCount(a, 1);
        g.greeting = a[0].toString();
        a[0] = Variant("renamed");  // by reference
        return Variant::boolean(true);
      });
      return t;
    }();
    return table.invoke(*this, name, kind, args);
  }
  std::string greeting = "Hallo";
};

TEST(DispatchTest, CallsByNameIgnoringCaseAndPassesByReference) {
  Greeter g;
  EXPECT_EQ(getProperty(g, "GREETING").toString(), "Hallo");
  std::vector<Variant> args{Variant("Moin")};
  EXPECT_TRUE(callByName(g, "rename", CallKind::Method, args).toBool());
  EXPECT_EQ(g.greeting, "Moin");
  EXPECT_EQ(args[0].toString(), "renamed");
}

TEST(DispatchTest, MissingMemberRaises438) {
  Greeter g;
  EXPECT_COM_ERROR(getProperty(g, "Farewell"), 438, "",
                   "Objekt unterst\u00FCtzt diese Eigenschaft oder Methode nicht");
  // A property is not a method of the same name.
  EXPECT_COM_ERROR_NUMBER(callMethod(g, "Greeting"), 438);
  EXPECT_COM_ERROR_NUMBER(callMethod(g, "Rename"), 450);
}

TEST(ClassRegistryTest, CreatesByProgramIdIgnoringCase) {
  ScopedClassRegistration reg("Test.Greeter", [] { return std::make_shared<Greeter>(); });
  auto object = createObject("test.GREETER");
  EXPECT_EQ(object->typeName(), "Greeter");
  EXPECT_TRUE(createObjectAs<Greeter>("Test.Greeter"));
  EXPECT_COM_ERROR_NUMBER(createObjectAs<Connection>("Test.Greeter"), 13);
}

TEST(ClassRegistryTest, UnknownProgramIdRaises429) {
  testsupport::ScopedEnv noServers("QEV_SERVER_REGISTRY", "/nonexistent/servers.reg");
  EXPECT_COM_ERROR(createObject("No.SuchClass"), 429, "", "Objekterstellung durch ActiveX-Komponente nicht m\u00F6glich");
}

TEST(ClassRegistryTest, ScopedRegistrationRestoresThePreviousFactory) {
  ScopedClassRegistration outer("Test.Layered", [] { return std::make_shared<Greeter>(); });
  {
    ScopedClassRegistration inner("Test.Layered", [] {
      auto g = std::make_shared<Greeter>();
      g->greeting = "inner";
      return g;
    });
    EXPECT_EQ(createObjectAs<Greeter>("Test.Layered")->greeting, "inner");
  }
  EXPECT_EQ(createObjectAs<Greeter>("Test.Layered")->greeting, "Hallo");
}

TEST(EventTest, RaisesInOrderAndStopsAfterDisconnect) {
  Event<int> event;
  std::vector<std::string> seen;
  auto first = event.connect([&](int v) { seen.push_back("first " + std::to_string(v)); });
  {
    auto second = event.connect([&](int v) { seen.push_back("second " + std::to_string(v)); });
    event.raise(1);
  }
  event.raise(2);
  EXPECT_EQ(seen, (std::vector<std::string>{"first 1", "second 1", "first 2"}));
}

TEST(EventTest, ConnectionOutlivingTheEventIsHarmless) {
  Connection c;
  {
    Event<> event;
    c = event.connect([] {});
  }
  c.reset();
  SUCCEED();
}

TEST(ResourcesTest, LookupIgnoresCaseAndMissingRaises326) {
  ResourceTable table;
  table.add("CUSTOM", "DBU260201", std::string("A\0B", 3));
  EXPECT_EQ(loadResource(table, "custom", "dbu260201"), std::string_view("A\0B", 3));
  EXPECT_COM_ERROR(loadResource(table, "CUSTOM", "DBU260207"), 326, "",
                   "Ressource mit diesem Bezeichner wurde nicht gefunden");
}

TEST(CodepageTest, MapsTheHighBytesOfWindows1252) {
  struct Case {
    unsigned char byte;
    const char* utf8;
  };
  const Case cases[] = {
      {0x80, "\u20AC"}, {0x84, "\u201E"}, {0x8A, "\u0160"}, {0x93, "\u201C"}, {0x96, "\u2013"},
      {0x9F, "\u0178"}, {0x81, "\u0081"}, {0x9D, "\u009D"}, {0xE4, "\u00E4"}, {0xF6, "\u00F6"},
      {0xFC, "\u00FC"}, {0xDF, "\u00DF"}, {0xC4, "\u00C4"}, {0xA0, "\u00A0"},
  };
  for (const auto& c : cases) {
    std::string byte(1, static_cast<char>(c.byte));
    EXPECT_EQ(cp1252ToUtf8(byte), c.utf8) << int(c.byte);
    EXPECT_EQ(utf8ToCp1252(c.utf8), byte) << int(c.byte);
  }
  EXPECT_EQ(cp1252ToUtf8("Kontoums\xE4tze"), "Kontoums\u00E4tze");
}

TEST(CodepageTest, RunsOfAsciiAroundHighBytesAtEveryOffset) {
  // The converter copies ASCII eight bytes at a time: a high byte at any
  // offset of a word, and at the text's edges, must still be found.
  for (std::size_t length = 0; length <= 19; ++length) {
    for (std::size_t at = 0; at < length; ++at) {
      std::string bytes(length, 'a');
      bytes[at] = '\xE4';
      std::string expected(at, 'a');
      expected += "\u00E4";
      expected += std::string(length - at - 1, 'a');
      EXPECT_EQ(cp1252ToUtf8(bytes), expected) << length << " " << at;
    }
    EXPECT_EQ(cp1252ToUtf8(std::string(length, 'z')), std::string(length, 'z'));
  }
  EXPECT_EQ(cp1252ToUtf8("\x80\x80" "abcdefghij\x80"), "\u20AC\u20AC" "abcdefghij\u20AC");
}

TEST(CodepageTest, UnmappableCharactersRaise5) {
  EXPECT_COM_ERROR_NUMBER(utf8ToCp1252("\u4E2D"), 5);
  EXPECT_COM_ERROR_NUMBER(utf8ToCp1252("\xC3"), 5);
}

TEST(ServerRegistryTest, PutFindRemoveExactlyOneEntry) {
  auto file = std::filesystem::temp_directory_path() / "dbu-registry-test" / "servers.reg";
  std::filesystem::remove(file);
  ServerRegistry registry(file);
  ServerEntry a{"A.One", "{1}", "/lib/a.so", "A", "help a"};
  ServerEntry b{"B.Two", "{2}", "/lib/b.so", "B", "help b"};
  registry.put(a);
  registry.put(b);
  a.library = "/lib/a2.so";
  registry.put(a);
  EXPECT_EQ(registry.find("a.one"), a);
  EXPECT_TRUE(registry.remove("A.ONE"));
  EXPECT_FALSE(registry.find("A.One"));
  EXPECT_EQ(registry.find("B.Two"), b);
  EXPECT_FALSE(registry.remove("A.One"));
  std::filesystem::remove_all(file.parent_path());
}

constexpr uid_t kNobody = 65534;

class ServerRegistryFile : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  static std::string read(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::filesystem::path dir_ = std::filesystem::temp_directory_path() / ("dbu-registry-" + std::to_string(::getpid()));
  std::filesystem::path file_ = dir_ / "servers.reg";
};

TEST_F(ServerRegistryFile, ConcurrentRegistrationsLoseNothing) {
  constexpr int kProcesses = 4, kEach = 50;
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ServerRegistry registry(file_);
      for (int i = 0; i < kEach; ++i)
        registry.put({"P" + std::to_string(p) + ".C" + std::to_string(i), "{x}", "/lib/x.so", "X", "x"});
      ::_exit(0);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  EXPECT_EQ(ServerRegistry(file_).entries().size(), static_cast<std::size_t>(kProcesses * kEach));
  // No temporary file is left behind.
  std::size_t files = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir_)) files += e.path().filename().string()[0] == '.';
  EXPECT_EQ(files, 0u);
}

TEST_F(ServerRegistryFile, EditsKeepCommentsUnknownKeysPermissionsAndLinks) {
  std::ofstream(file_) << "# Servers of this office\n\n[A.One]\n; kept by hand\nclsid = {1}\nthreading = both\n"
                          "library = /lib/a.so\n\n# the next one\n[B.Two]\nclsid = {2}\n";
  std::filesystem::permissions(file_, std::filesystem::perms(0640));
  const auto link = dir_ / "link.reg";
  std::filesystem::create_symlink(file_.filename(), link);

  ServerRegistry registry(link);
  registry.put({"A.One", "{1b}", "/lib/a2.so", "A", "help"});
  EXPECT_EQ(read(file_),
            "# Servers of this office\n\n[A.One]\n; kept by hand\nclsid = {1b}\nthreading = both\n"
            "library = /lib/a2.so\ntypelib = A\nhelpstring = help\n\n# the next one\n[B.Two]\nclsid = {2}\n");
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(std::filesystem::status(file_).permissions() & std::filesystem::perms::all, std::filesystem::perms(0640));

  EXPECT_TRUE(registry.remove("a.one"));
  EXPECT_EQ(read(file_), "# Servers of this office\n\n# the next one\n[B.Two]\nclsid = {2}\n");
}

TEST_F(ServerRegistryFile, ReadOnlyRegistryIsAnErrorNotReplaced) {
  std::ofstream(file_) << "[A.One]\nclsid = {1}\n";
  std::filesystem::permissions(file_, std::filesystem::perms(0444));
  try {
    ServerRegistry(file_).put({"B.Two", "{2}", "/lib/b.so", "B", "b"});
    ADD_FAILURE() << "a read-only registry was written";
  } catch (const automation::ComError& e) {
    EXPECT_EQ(e.number(), 75);
    EXPECT_NE(e.description().find(file_.string() + ": the registry is read-only"), std::string::npos)
        << e.description();
  }
  EXPECT_EQ(read(file_), "[A.One]\nclsid = {1}\n");
}

// Runs the edit as the unprivileged user `nobody`, in a child; the child's
// exit code: 0 done, 1 the edit raised (its description on standard error).
int putAsNobody(const std::filesystem::path& file, const ServerEntry& entry) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(3);
    try {
      ServerRegistry(file).put(entry);
    } catch (const automation::ComError& e) {
      std::fprintf(stderr, "%s\n", e.description().c_str());
      ::_exit(1);
    }
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct stat statOf(const std::filesystem::path& file) {
  struct stat info {};
  EXPECT_EQ(::stat(file.c_str(), &info), 0) << file;
  return info;
}

TEST_F(ServerRegistryFile, RootKeepsOwnerGroupAndModeOfAnotherUsersRegistryAndMakesItsLockTheirs) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root";
  std::ofstream(file_) << "[A.One]\nclsid = {1}\n";
  ASSERT_EQ(::chown(file_.c_str(), kNobody, kNobody), 0);
  ASSERT_EQ(::chmod(file_.c_str(), 0620), 0);
  ServerRegistry(file_).put({"B.Two", "{2}", "/lib/b.so", "B", "b"});
  const struct stat registry = statOf(file_);
  EXPECT_EQ(registry.st_uid, kNobody);
  EXPECT_EQ(registry.st_gid, kNobody);
  EXPECT_EQ(registry.st_mode & 07777, 0620u);
  // The lock file: the registry's owner and group, readable by whoever may write it.
  const struct stat lock = statOf(std::filesystem::path(file_) += ".lock");
  EXPECT_EQ(lock.st_uid, kNobody);
  EXPECT_EQ(lock.st_gid, kNobody);
  EXPECT_EQ(lock.st_mode & 07777, 0660u);
  EXPECT_EQ(ServerRegistry(file_).entries().size(), 2u);
}

TEST_F(ServerRegistryFile, AUserWhoMayWriteTheRegistryLocksAndEditsItAndItsOwnerStays) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root";
  // A lock file root made 0644, as earlier versions did; the registry root's,
  // writable for all; a folder the user may write or may not.
  for (const unsigned folderMode : {0777u, 0755u}) {
    std::ofstream(file_) << "[A.One]\nclsid = {1}\n";
    ASSERT_EQ(::chmod(file_.c_str(), 0666), 0);
    const auto lock = std::filesystem::path(file_) += ".lock";
    std::ofstream(lock).close();
    ASSERT_EQ(::chmod(lock.c_str(), 0644), 0);
    ASSERT_EQ(::chmod(dir_.c_str(), folderMode), 0);

    EXPECT_EQ(putAsNobody(file_, {"B.Two", "{2}", "/lib/b.so", "B", "b"}), 0) << std::oct << folderMode;
    EXPECT_EQ(read(file_), "[A.One]\nclsid = {1}\n\n[B.Two]\nclsid = {2}\nlibrary = /lib/b.so\n"
                           "typelib = B\nhelpstring = b\n") << std::oct << folderMode;
    const struct stat registry = statOf(file_);
    EXPECT_EQ(registry.st_uid, 0u) << std::oct << folderMode;
    EXPECT_EQ(registry.st_mode & 07777, 0666u) << std::oct << folderMode;
  }
}

TEST_F(ServerRegistryFile, AHardLinkedRegistryStaysOneFile) {
  std::ofstream(file_) << "[A.One]\nclsid = {1}\n";
  const auto other = dir_ / "other.reg";
  std::filesystem::create_hard_link(file_, other);
  ServerRegistry(other).put({"B.Two", "{2}", "/lib/b.so", "B", "b"});
  EXPECT_TRUE(ServerRegistry(other).remove("A.One"));
  EXPECT_EQ(std::filesystem::hard_link_count(file_), 2u);
  EXPECT_TRUE(std::filesystem::equivalent(file_, other));
  EXPECT_EQ(read(file_), "\n[B.Two]\nclsid = {2}\nlibrary = /lib/b.so\ntypelib = B\nhelpstring = b\n");
}

}  // namespace

TEST(TextTest, CaseInsensitiveFindAgreesWithAPlainSearch) {
  struct Case {
    std::string text, needle;
    std::size_t from;
    std::size_t expected;
  };
  const std::size_t npos = std::string_view::npos;
  const Case cases[] = {
      {"update statistics dbo.t", "UPDATE STATISTICS", 0, 0},
      {"x\r\nUpdate Statistics t", "UPDATE STATISTICS", 0, 3},
      {"UPDATE STATISTIC", "UPDATE STATISTICS", 0, npos},
      {"uUPDATE", "update", 0, 1},
      {"abcABC", "abc", 1, 3},
      {"abc", "abc", 3, npos},
      {"abc", "", 3, 3},
      {"abc", "", 4, npos},
      {"a-b-c", "-C", 0, 3},
      {"Stra\u00DFe STRASSE", "strasse", 0, 8},
      {"aaab", "aab", 0, 1},
      // Candidates in both cases, taken in text order.
      {"kKkKkey", "KEY", 0, 4},
      {"KkKkKEy", "key", 1, 4},
      {"kkkkkkkkkeY", "KEY", 0, 8},
      {"kkkkkkkkkk", "KEY", 0, npos},
  };
  for (const auto& c : cases) EXPECT_EQ(ifind(c.text, c.needle, c.from), c.expected) << c.text << " / " << c.needle;
}

TEST(Text, EscapeControlsShowsEveryControlCharacterButTabAndKeepsTheRest) {
  struct Case {
    std::string in, out, keepingLines;
  } cases[] = {
      {"plain äöü €", "plain äöü €", "plain äöü €"},
      {"a\tb", "a\tb", "a\tb"},
      {"\x1b]52;c;SGVsbG8=\x07", "\\u001B]52;c;SGVsbG8=\\u0007", "\\u001B]52;c;SGVsbG8=\\u0007"},
      {"x\x1b[8m\x7f", "x\\u001B[8m\\u007F", "x\\u001B[8m\\u007F"},
      {"\xc2\x9b" "2J \xc2\x85 \xc2\xa0", "\\u009B2J \\u0085 \xc2\xa0", "\\u009B2J \\u0085 \xc2\xa0"},
      {"a\r\nb\nc\rd", "a\\u000D\\u000Ab\\u000Ac\\u000Dd", "a\nb\nc\\u000Dd"},
      {"\x9b" "bad \xff", "\\x9Bbad \\xFF", "\\x9Bbad \\xFF"},
      {std::string("nul\0x", 5), "nul\\u0000x", "nul\\u0000x"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(automation::escapeControls(c.in), c.out) << c.in;
    EXPECT_EQ(automation::escapeControls(c.in, true), c.keepingLines) << c.in;
  }
}
