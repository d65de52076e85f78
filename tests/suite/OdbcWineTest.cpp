// The ODBC session of the Windows build through Windows' driver manager, run
// under Wine: Wine's odbc32 hands the wide-character calls to this machine's
// unixODBC and so to FreeTDS and the scripted SQL Server endpoint, which
// odbc-under-wine.sh starts on the Linux side and names in the environment.
#include <winsock2.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "automation/ComError.h"
#include "suite/OdbcSession.h"

namespace {

std::string variable(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

std::string connectionTo(const std::string& port, const std::string& database = "Kanzlei") {
  return "Driver=FreeTDS;Server=127.0.0.1;Port=" + port + ";Database=" + database + ";UID=dbupdate";
}

class OdbcUnderWine : public ::testing::Test {
 protected:
  void SetUp() override {
    if (port_.empty()) GTEST_SKIP() << "DBU_ENDPOINT_PORT is not set: run through odbc-under-wine.sh";
  }
  suite::OdbcSession::Options options(const std::string& password) const {
    suite::OdbcSession::Options o;
    o.connection = connectionTo(port_);
    o.password = password;
    o.loginTimeoutSeconds = 10;
    o.applicationName = "dbupdate";
    return o;
  }
  std::string port_ = variable("DBU_ENDPOINT_PORT");
  std::string password_ = variable("DBU_ENDPOINT_PASSWORD");
};

TEST_F(OdbcUnderWine, ConnectsWithTheWideApiAndReadsWhatItReached) {
  suite::OdbcSession session(options(password_));
  const auto product = session.serverProduct();
  EXPECT_EQ(product.name, "Microsoft SQL Server");
  EXPECT_FALSE(product.driver.empty());
  const auto reached = session.reached();
  EXPECT_EQ(reached.database, "Kanzlei");
  EXPECT_FALSE(reached.server.empty());
}

TEST_F(OdbcUnderWine, AWrongPasswordFailsWithoutShowingIt) {
  const std::string wrong = "Falsch;Gr\u00FC{n}-7";
  try {
    suite::OdbcSession session(options(wrong));
    FAIL() << "connected with a wrong password";
  } catch (const automation::ComError& e) {
    EXPECT_EQ(e.number(), suite::OdbcSession::kConnectionFailed);
    EXPECT_EQ(e.description().find("Falsch"), std::string::npos) << e.description();
    EXPECT_NE(e.description().find("127.0.0.1"), std::string::npos) << e.description();
  }
}

// A server that takes the connection and never answers: the login ends
// with an error at the login timeout, ours or the driver's, not never.
TEST_F(OdbcUnderWine, ASilentServerEndsTheLoginWithAnError) {
  WSADATA wsa{};
  ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &wsa), 0);
  const SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  ASSERT_NE(listener, INVALID_SOCKET);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(listener, 4), 0);
  int length = sizeof address;
  ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);

  auto o = options(password_);
  o.connection = connectionTo(std::to_string(ntohs(address.sin_port)));
  o.loginTimeoutSeconds = 1;
  try {
    suite::OdbcSession session(o);
    ADD_FAILURE() << "connected to a server that never answers";
  } catch (const automation::ComError& e) {
    EXPECT_EQ(e.number(), suite::OdbcSession::kConnectionFailed) << e.description();
  }
  closesocket(listener);
  WSACleanup();
}

}  // namespace
