// TransactionBatch: statements that stand or fall together, sent to the
// server as one batch that runs them in one transaction. The session runs
// each Execute as a batch of its own, and the run treats a transaction left
// open after a batch as a fault, so a transaction cannot span several calls:
// the statements are gathered, the schema helper's included, and sent as one
// text of this form (on one line):
//
//   BEGIN TRY BEGIN TRANSACTION; <statement 1>; <statement 2>; ...
//   COMMIT TRANSACTION; END TRY BEGIN CATCH IF @@TRANCOUNT > 0 ROLLBACK
//   TRANSACTION; THROW; END CATCH
//
// A failing statement rolls back all of them, and THROW fails the batch with
// the statement's own error. No connection setting is changed (XACT_ABORT
// would stay set for every later batch); an error that ends the batch before
// its CATCH runs (a cancelled statement) leaves the transaction open, which
// the run's check after the batch, or the connection's close, rolls back.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "automation/Variant.h"
#include "host/DBUPublics.h"
#include "host/DBUSession.h"

namespace dbu {

class TransactionBatch {
 public:
  // Receives the status events of the batch's schema helper.
  using Relay = std::function<void(std::int32_t, const automation::Variant&)>;

  // `session` runs the queries the gathering needs at once and, in execute,
  // the batch.
  TransactionBatch(std::shared_ptr<host::DBUSession> session, Relay relay);
  ~TransactionBatch();
  TransactionBatch(const TransactionBatch&) = delete;
  TransactionBatch& operator=(const TransactionBatch&) = delete;

  // A statement of the caller's, next in the batch.
  void add(std::string statement);
  // A schema helper of its own (created by program id) whose statements join
  // the batch in the order it executes them; what it reads goes to the
  // server at once. The helper sends its SQL through the session it is bound
  // to, as DBUPublics does.
  host::DBUPublics& publics();

  // The batch as it is sent; empty while no statement was added.
  std::string text() const;
  // Sends text() as one Execute; raises what the session raises. An empty
  // batch sends nothing.
  void execute();

 private:
  class Gathering;

  std::shared_ptr<host::DBUSession> session_;
  Relay relay_;
  // Shared with the helper's session, which may outlive the batch.
  std::shared_ptr<std::vector<std::string>> statements_ = std::make_shared<std::vector<std::string>>();
  std::shared_ptr<host::DBUPublics> publics_;
  automation::Connection helperEvents_;
};

}  // namespace dbu
