// OpenTransactionCheck: a session that can tell whether the batches it ran
// left a transaction open. Every later statement would run inside it and the
// server would roll all of it back when the connection closes, a build
// recorded as done included; so the schema helper asks before and after it
// records a build, and the session after it writes a row of the version log
// (a session without the check, such as the scripted one, is not asked).
#pragma once

#include <string>

namespace suite {

class OpenTransactionCheck {
 public:
  virtual ~OpenTransactionCheck() = default;
  // Raises when a transaction is open, after rolling it back. `culprit` names
  // what left it open ("Build 26.02.3"), `lost` what the rollback means for
  // the update ("der Build ist nicht als erledigt vermerkt").
  virtual void ensureNoOpenTransaction(const std::string& culprit, const std::string& lost) = 0;
};

}  // namespace suite
