// TargetPasswords: where the password of each target of `dbupdate run
// --targets` comes from, and how it reaches the target's child process.
//
// A target names an environment variable (password-env) or a file
// (password-file); one that names neither takes $DBUPDATE_PASSWORD as `run`
// does (none when that is unset). Every variable named is read once and then
// removed from this process's environment, its text overwritten, so that
// neither /proc/<pid>/environ nor another target's child shows it. A password
// file must be a regular file of the user running dbupdate (or root) that no
// one else may read or write (mode 0600 or 0400, as ssh asks of its keys); it
// is read when its target starts. A password reaches its child only in that
// child's environment (DBUPDATE_PASSWORD, which the child removes once read),
// never on a command line, in a log or in a message.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "framework/fleet/TargetsFile.h"

namespace framework {

class TargetPasswords {
 public:
  // Takes the variables and checks the files of `targets`. Raises
  // TargetsFileError, naming the target's line but never a value, for a
  // variable that is not set and a file that is missing, no regular file,
  // another user's, or open to others.
  explicit TargetPasswords(const std::vector<Target>& targets);
  ~TargetPasswords();
  TargetPasswords(const TargetPasswords&) = delete;
  TargetPasswords& operator=(const TargetPasswords&) = delete;

  // The target's password, empty for none; its file is read (and checked)
  // again now. Raises TargetsFileError.
  std::string passwordOf(const Target& target) const;

  // Every variable taken: none of them is handed to a child as it was.
  std::vector<std::string> variables() const;

 private:
  std::map<std::string, std::string> taken_;  // variable -> its text
};

// The password in a file only its owner may read: the whole file without one
// final line end. Raises TargetsFileError; `what` names the file in messages.
std::string readPasswordFile(const std::string& path, const std::string& what);

}  // namespace framework
