// TargetsFile: the databases one `dbupdate run --targets FILE` updates, as an
// operator writes them by hand:
//
//   # keys before the first section apply to every target that does not set them
//   installation-type = 0
//   password-env = DBUPDATE_PASSWORD
//
//   [kanzlei-meyer]
//   connection = Driver=FreeTDS;Server=sql01;Port=1433;Database=Meyer;UID=dbupdate
//   documents = /srv/meyer/dokumente/{office}/{year}
//   data-path = /srv/meyer/daten
//
//   [kanzlei-schulz]
//   dsn = Schulz
//   password-file = /etc/qev/schulz.password
//
// A section is a target; its name names its output folder, so it is made of
// letters, digits, '.', '_' and '-' (starting with a letter or digit, at most
// 64 characters, not ending in ".json"), and two names that differ only in
// letter case are one name twice. Lines "key = value"; lines starting with
// '#' or ';' and empty lines are skipped (a value may hold ';', as connection
// strings do). Keys: connection or dsn (exactly one per target),
// installation-type, documents, data-path, settings, from, login-timeout,
// query-timeout, backup-max-age, time-limit, jobs-per-server, password-env or
// password-file (at most one). Relative paths count from the file's folder.
//
// The password itself is never in the file: a key that names one (password,
// pwd, secret, ...) and a connection string that carries one are refused,
// and no message quotes their value. Everything is checked before anything
// runs; the first fault is raised as TargetsFileError with file and line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "framework/ExitCodes.h"

namespace framework {

class TargetsFileError : public UsageError {
 public:
  using UsageError::UsageError;
};

struct Target {
  std::string name;
  std::string connection, dsn;  // exactly one is set
  std::optional<std::string> installationType, documents, dataPath, settingsFile;
  std::optional<std::int32_t> from;
  std::optional<int> loginTimeout, queryTimeout;
  std::optional<int> backupMaxAge;  // hours
  std::optional<int> timeLimit;  // seconds the child may run; 0: no limit
  std::optional<int> jobsPerServer;  // at most this many at once on its server; 0: no limit
  std::string passwordVariable;  // password-env
  std::string passwordFile;      // password-file, absolute
  std::string origin;            // "targets.conf:12", where its section starts
};

struct TargetsFile {
  std::string path;
  std::vector<Target> targets;  // in the file's order
};

// Limits: the file holds at most 16 MiB and 100,000 targets.
inline constexpr std::size_t kMaxTargetsFileBytes = 16 * 1024 * 1024;
inline constexpr std::size_t kMaxTargets = 100000;
// A target's time limit: at most a week.
inline constexpr int kMaxTimeLimit = 7 * 24 * 3600;

// Reads and checks the whole file. Raises TargetsFileError.
TargetsFile readTargetsFile(const std::string& path);

// One of N disjoint parts of the targets: "--shard 2/4".
struct Shard {
  int index = 1;  // 1 to count
  int count = 1;
  std::string text() const { return std::to_string(index) + "/" + std::to_string(count); }
};

// The server a target's connection names, for --jobs-per-server: its Server
// (or Servername, Address, Addr) with its Port, in lower case and without
// "tcp:"; a target given by dsn, or whose connection names none, counts its
// data source's name ("dsn:Name"), or its connection text when it has none.
std::string serverOf(const Target& target);

// "I/N" with 1 <= I <= N <= 10,000; raises UsageError.
Shard parseShard(const std::string& text);

// The targets of a shard, in the file's order. The targets' names, sorted by
// bytes with letter case folded, are dealt out in turn: the I-th of every N
// belongs to shard I. So the parts are as even as they can be and do not
// change when the file's sections are reordered.
std::vector<Target> targetsOfShard(const std::vector<Target>& targets, const Shard& shard);

}  // namespace framework
