// The scripted SQL Server endpoint itself: its bytes on the wire, its fault
// options, what it does with a client that breaks the protocol, and the
// program that serves it by hand.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include "suite/OdbcSession.h"
#include "support/endpoint/SqlServerEndpoint.h"

namespace {

using automation::Variant;
using endpoint::Column;

std::string errorOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const automation::ComError& e) {
    return e.description();
  }
  return "no error";
}

suite::OdbcSession::Options options(std::uint16_t port, const std::string& password) {
  suite::OdbcSession::Options o;
  o.connection = std::string("Driver=") + FREETDS_ODBC_DRIVER + ";Server=127.0.0.1;Port=" + std::to_string(port) +
                 ";Database=Kanzlei;UID=dbupdate";
  o.password = password;
  o.loginTimeoutSeconds = 5;
  return o;
}

TEST(TdsWire, PacketsValuesAndDates) {
  std::vector<std::uint8_t> payload(1000, 0xAB);
  const auto bytes = endpoint::packets(endpoint::packet::kTabularResult, payload, 512);
  ASSERT_EQ(bytes.size(), 1000u + 2 * 8);
  EXPECT_EQ(bytes[1], 0);                       // not the last
  EXPECT_EQ((bytes[2] << 8) | bytes[3], 512);   // full
  EXPECT_EQ(bytes[512 + 1], 1);                 // the last
  EXPECT_EQ((bytes[512 + 2] << 8) | bytes[512 + 3], 1000 - 504 + 8);

  std::uint8_t guid[16];
  ASSERT_TRUE(endpoint::guidBytes("{6F9619FF-8B86-D011-B42D-00C04FC964FF}", guid));
  const std::uint8_t wire[16] = {0xFF, 0x19, 0x96, 0x6F, 0x86, 0x8B, 0x11, 0xD0,
                                 0xB4, 0x2D, 0x00, 0xC0, 0x4F, 0xC9, 0x64, 0xFF};
  EXPECT_TRUE(std::equal(guid, guid + 16, wire));
  for (const char* bad : {"6F9619FF-8B86-D011-B42D-00C04FC964F", "6F9619FF+8B86-D011-B42D-00C04FC964FF", "x"})
    EXPECT_FALSE(endpoint::guidBytes(bad, guid)) << bad;

  struct Case {
    automation::DateParts date;
    std::int32_t days;
    std::uint32_t ticks;
  } cases[] = {
      {{1900, 1, 1, 0, 0, 0}, 0, 0},
      {{1753, 1, 1, 0, 0, 0}, -53690, 0},
      {{2026, 7, 1, 12, 0, 1}, 46202, (12 * 3600 + 1) * 300},
  };
  for (const auto& c : cases) {
    std::int32_t days = 0;
    std::uint32_t ticks = 0;
    endpoint::sqlDateTime(automation::makeOleDate(c.date), days, ticks);
    EXPECT_EQ(days, c.days) << c.date.year;
    EXPECT_EQ(ticks, c.ticks) << c.date.year;
  }
}

TEST(EndpointFaults, EveryKindReadsAndBadOnesAreNamed) {
  const auto e = endpoint::parseInjection("error:2627:14:Verletzung: PRIMARY KEY");
  EXPECT_EQ(e.kind, endpoint::Injection::Kind::Message);
  EXPECT_EQ(e.message.number, 2627);
  EXPECT_EQ(e.message.severity, 14);
  EXPECT_EQ(e.message.text, "Verletzung: PRIMARY KEY");
  for (const char* kind : {"drop", "stall", "hang", "malformed", "opentran"})
    EXPECT_EQ(endpoint::kindName(endpoint::parseInjection(kind).kind), kind);
  for (const char* bad : {"boom", "drop:1", "error:x:16:t", "error:1:99:t", "message:1:2"})
    EXPECT_THROW(endpoint::parseInjection(bad), std::invalid_argument) << bad;
}

TEST(Endpoint, AClientThatBreaksTheProtocolLosesOnlyItsOwnConnection) {
  endpoint::SqlServerEndpoint server({"dbupdate", "pw"});
  server.addDatabase("Kanzlei", framework::parseScenario("{}", "<test>"));
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(server.port());
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  const std::uint8_t garbage[] = {0x12, 0x01, 0x00, 0x04, 0, 0, 1, 0};  // shorter than its header
  ASSERT_EQ(::send(fd, garbage, sizeof garbage, 0), static_cast<ssize_t>(sizeof garbage));
  char byte = 0;
  EXPECT_EQ(::recv(fd, &byte, 1, 0), 0);  // closed, no answer
  ::close(fd);

  suite::OdbcSession session(options(server.port(), "pw"));
  EXPECT_EQ(session.GetMaxId("Einstellungen", "Ein_Id"), 0);
}

TEST(Endpoint, AnAnswerNoColumnCanCarryFailsTheBatchVisibly) {
  endpoint::SqlServerEndpoint server({"dbupdate", "pw"});
  auto database = server.addDatabase("Kanzlei", framework::parseScenario("{}", "<test>"));
  endpoint::StatementReply reply;
  reply.result = endpoint::ResultSet{{{"g", Column::Type::UniqueIdentifier}}, {{Variant("keine GUID")}}};
  database->answerWith("SELECT g", {reply});
  suite::OdbcSession session(options(server.port(), "pw"));
  const std::string failed = errorOf([&] { session.GetValue("SELECT g"); });
  EXPECT_NE(failed.find("The endpoint cannot send this answer: no uniqueidentifier: keine GUID"), std::string::npos)
      << failed;
}

TEST(Endpoint, TransactionsMoveInTheOrderWrittenAndCatchBlocksDoNotRun) {
  endpoint::SqlServerEndpoint server({"dbupdate", "pw"});
  server.addDatabase("Kanzlei", framework::parseScenario("{}", "<test>"));
  suite::OdbcSession session(options(server.port(), "pw"));
  const auto count = [&] { return session.GetValue("SELECT @@TRANCOUNT"); };
  session.Execute("BEGIN TRANSACTION");
  EXPECT_EQ(count(), Variant(1));
  // A script's own transaction inside TRY, its rollback in CATCH: the open one stays open.
  session.Execute(
      "BEGIN TRY\r\n  BEGIN TRANSACTION\r\n  UPDATE t SET x = 1 -- COMMIT in a comment\r\n  COMMIT TRANSACTION\r\n"
      "END TRY\r\nBEGIN CATCH\r\n  IF @@TRANCOUNT > 0\r\n    ROLLBACK TRANSACTION\r\nEND CATCH");
  EXPECT_EQ(count(), Variant(1));
  session.Execute("PRINT 'ROLLBACK'; SELECT N'COMMIT' AS [ROLLBACK]");
  EXPECT_EQ(count(), Variant(1));
  session.Execute("IF @@TRANCOUNT > 0 ROLLBACK TRANSACTION");
  EXPECT_EQ(count(), Variant(0));
}

TEST(EndpointProgram, PrintsItsPortServesWithFaultsAndStopsOnSigterm) {
  FILE* out = ::popen(SQLSERVER_ENDPOINT " --password pw --database Kanzlei --fault 'Kanzlei:1:error:50000:16:Kaputt'"
                                         " & echo \"pid $!\"",
                      "r");
  ASSERT_NE(out, nullptr);
  char line[128] = {};
  int pid = 0, port = 0;
  for (int i = 0; i < 2 && std::fgets(line, sizeof line, out); ++i) {
    std::sscanf(line, "pid %d", &pid);
    std::sscanf(line, "port %d", &port);
  }
  ASSERT_GT(pid, 0);
  ASSERT_GT(port, 0);
  {
    suite::OdbcSession session(options(static_cast<std::uint16_t>(port), "pw"));
    EXPECT_NE(errorOf([&] { session.Execute("UPDATE t SET x = 1"); }).find("Kaputt"), std::string::npos);
    EXPECT_NO_THROW(session.Execute("UPDATE t SET x = 1"));
  }
  EXPECT_EQ(::kill(pid, SIGTERM), 0);
  ::pclose(out);

  const int status = std::system(SQLSERVER_ENDPOINT " --fault Kanzlei:1:boom > /dev/null 2>&1");
  EXPECT_EQ(WEXITSTATUS(status), 2);
}

}  // namespace
