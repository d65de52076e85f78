// sqlserver_endpoint: the scripted SQL Server of the tests as a program, for
// trying `dbupdate run` by hand or driving it from a script.
//
//   sqlserver_endpoint [--port N] [--user U] [--password P]
//                      [--database NAME[=SCENARIO]]... [--fault DB:K:KIND]...
//
// It prints "port N" once it listens (port 0, the default, takes any free
// port) and serves until it gets SIGINT or SIGTERM.
// A database NAME ending in '*' stands for every name with that prefix,
// each made on its first login. Without --database it serves "Kanzlei" on the
// built-in scenario. A fault hits the K-th batch of database DB; KIND is
// error:NUMBER:CLASS:TEXT, message:NUMBER:CLASS:TEXT, drop, stall, hang,
// malformed or opentran. The password is for a test endpoint on loopback.
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <atomic>
#include <iostream>

#include "framework/inputs/Scenario.h"
#include "support/endpoint/SqlServerEndpoint.h"

namespace {

std::atomic<bool> gStop{false};

extern "C" void onSignal(int) { gStop = true; }

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"sqlserver_endpoint: a scripted SQL Server (TDS 7.4) on loopback for tests"};
  endpoint::SqlServerEndpoint::Options options;
  std::vector<std::string> databases, faults;
  app.add_option("--port", options.port, "port on 127.0.0.1 (0: any free one)");
  app.add_option("--user", options.user, "the login's user (default dbupdate)");
  app.add_option("--password", options.password, "the login's password (default: none)");
  app.add_option("--database", databases, "NAME[=SCENARIO]: a database and its scenario (default built-in)");
  app.add_option("--fault", faults, "DB:K:KIND: the K-th batch of DB fails as KIND says");
  CLI11_PARSE(app, argc, argv);

  try {
    if (databases.empty()) databases.push_back("Kanzlei");
    endpoint::SqlServerEndpoint server(options);
    for (const auto& d : databases) {
      const auto eq = d.find('=');
      const std::string name = d.substr(0, eq);
      const framework::Scenario scenario =
          eq == std::string::npos
              ? framework::parseScenario(framework::defaultScenarioText(), "<default scenario>")
              : framework::loadScenario(d.substr(eq + 1));
      if (!name.empty() && name.back() == '*')
        server.addDatabaseFamily(name.substr(0, name.size() - 1), scenario);
      else
        server.addDatabase(name, scenario);
    }
    for (const auto& f : faults) {
      const auto first = f.find(':'), second = f.find(':', first == std::string::npos ? first : first + 1);
      if (second == std::string::npos) throw std::invalid_argument("--fault " + f + ": DB:K:KIND");
      auto database = server.database(f.substr(0, first));
      if (!database) throw std::invalid_argument("--fault " + f + ": no database " + f.substr(0, first));
      database->inject(std::stoul(f.substr(first + 1, second - first - 1)),
                       endpoint::parseInjection(f.substr(second + 1)));
    }
    struct sigaction action {};
    action.sa_handler = onSignal;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
    std::cout << "port " << server.port() << std::endl;
    while (!gStop) ::poll(nullptr, 0, 200);
  } catch (const std::exception& e) {
    std::cerr << "sqlserver_endpoint: " << e.what() << "\n";
    return 2;
  }
  return 0;
}
