// OpenTransactionCheck: a session that can tell whether the batches it ran
// left a transaction open. Every later statement would run inside it and the
// server would roll all of it back when the connection closes, a build
// recorded as done included; so the schema helper asks before it records a
// build (a session without the check, such as the scripted one, is not asked).
#pragma once

#include <string>

namespace suite {

class OpenTransactionCheck {
 public:
  virtual ~OpenTransactionCheck() = default;
  // Raises when a transaction is open, after rolling it back; `build` names
  // the build whose recording is at stake.
  virtual void ensureNoOpenTransaction(const std::string& build) = 0;
};

}  // namespace suite
