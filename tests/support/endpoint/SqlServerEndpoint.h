// SqlServerEndpoint: a scripted SQL Server on loopback for tests. It speaks
// TDS 7.4 as far as FreeTDS's ODBC driver needs it: PRELOGIN (no encryption
// offered), LOGIN7 (the user and password it was given; a wrong one gets
// SQL Server's error 18456, an unknown database 4060, and the connection
// closes), ENVCHANGE for database, language, collation and packet size,
// LOGINACK; then SQL batches in UTF-16, answered by the database the login
// named (EndpointDatabase) as COLMETADATA, ROW, INFO, ERROR and DONE tokens,
// and attention (cancel), acknowledged with DONE. RPC and transaction-manager
// requests are refused with an error. No encryption, no MARS.
//
// It listens on 127.0.0.1 (port 0: any free port, see port()) and serves each
// connection in a thread of its own until it is destroyed, which closes every
// connection and waits for its threads.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "automation/Text.h"
#include "framework/inputs/Scenario.h"
#include "support/endpoint/EndpointDatabase.h"

namespace endpoint {

class SqlServerEndpoint {
 public:
  struct Options {
    std::string user = "dbupdate";
    std::string password;
    std::uint16_t port = 0;
    std::string serverName = "ENDPOINT";
    bool silentLogin = false;  // a server that takes connections and never answers them
  };

  // What a client sent at login: what its driver made of the connection text.
  struct Login {
    std::string user, password, database, application, host;
    std::uint32_t tdsVersion = 0;
    bool accepted = false;
  };

  // Listens at once; raises std::runtime_error when it cannot.
  explicit SqlServerEndpoint(Options options);
  ~SqlServerEndpoint();
  SqlServerEndpoint(const SqlServerEndpoint&) = delete;
  SqlServerEndpoint& operator=(const SqlServerEndpoint&) = delete;

  std::uint16_t port() const { return port_; }

  // A database served under `name` (letter case ignored, as SQL Server does);
  // one that exists is replaced.
  std::shared_ptr<EndpointDatabase> addDatabase(const std::string& name, const framework::Scenario& scenario);
  // Databases made on first login for any name starting with `prefix`.
  void addDatabaseFamily(const std::string& prefix, const framework::Scenario& scenario);
  // Null when there is none (yet).
  std::shared_ptr<EndpointDatabase> database(const std::string& name) const;

  std::vector<Login> logins() const;
  std::size_t openConnections() const { return open_.load(); }

 private:
  struct Client;
  void acceptLoop();
  void serve(int fd);
  void encode(const BatchReply& answer, TokenWriter& tokens) const;
  std::shared_ptr<EndpointDatabase> databaseForLogin(const std::string& name);

  Options options_;
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<std::size_t> open_{0};
  std::atomic<std::uint64_t> nextConnection_{1};

  mutable std::mutex mutex_;
  std::map<std::string, std::shared_ptr<EndpointDatabase>, automation::NoCaseLess> databases_;
  std::vector<std::pair<std::string, framework::Scenario>> families_;
  std::vector<Login> logins_;
  std::vector<std::unique_ptr<Client>> clients_;
  std::thread acceptor_;
};

}  // namespace endpoint
