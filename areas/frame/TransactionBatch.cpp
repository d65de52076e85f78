#include "areas/frame/TransactionBatch.h"

#include "automation/ClassRegistry.h"
#include "automation/ComError.h"
#include "host/ProgIds.h"

namespace dbu {

using automation::ComError;
using automation::Variant;

// The session the batch's schema helper is bound to: what it executes is
// kept for the batch, what it reads is asked of the real session. The
// operations that change the schema on their own cannot join a text.
class TransactionBatch::Gathering : public host::DBUSession {
 public:
  Gathering(std::shared_ptr<host::DBUSession> session,
            std::shared_ptr<std::vector<std::string>> statements)
      : session_(std::move(session)), statements_(std::move(statements)) {}

  std::string typeName() const override { return "TransactionBatch"; }

  std::string ConnectionInfo() override { return session_->ConnectionInfo(); }
  void Execute(const std::string& sql) override { statements_->push_back(sql); }
  void AddForeignKey(const std::string&, const std::string&, const std::string&,
                     const std::string&, std::int32_t) override {
    notInABatch("AddForeignKey");
  }
  void DropForeignKey(const std::string&, const std::string&, const std::string&,
                      const std::string&) override {
    notInABatch("DropForeignKey");
  }
  bool Exists(const std::string& query) override { return session_->Exists(query); }
  Variant GetValue(const std::string& query) override { return session_->GetValue(query); }
  void UpdateStatistics(const std::string&) override { notInABatch("UpdateStatistics"); }
  void WriteVersion(const std::string&, const std::string&) override { notInABatch("WriteVersion"); }
  Variant GetRows(const std::string& query) override { return session_->GetRows(query); }
  std::string SQLDate(const Variant& date, std::int16_t flag) override {
    return session_->SQLDate(date, flag);
  }
  std::int32_t GetMaxId(const std::string& table, const std::string& idColumn) override {
    return session_->GetMaxId(table, idColumn);
  }
  std::string DataPath() override { return session_->DataPath(); }
  void AlterColumnLength(const std::string&, const std::string&, std::int32_t) override {
    notInABatch("AlterColumnLength");
  }

 private:
  [[noreturn]] static void notInABatch(const char* operation) {
    throw ComError(automation::errnum::kInvalidProcedureCall, "TransactionBatch",
                   std::string(operation) + " kann nicht Teil eines Batches sein");
  }

  std::shared_ptr<host::DBUSession> session_;
  std::shared_ptr<std::vector<std::string>> statements_;
};

TransactionBatch::TransactionBatch(std::shared_ptr<host::DBUSession> session, Relay relay)
    : session_(std::move(session)), relay_(std::move(relay)) {
  if (!session_) throw ComError::standard(automation::errnum::kObjectNotSet);
}

TransactionBatch::~TransactionBatch() = default;

void TransactionBatch::add(std::string statement) { statements_->push_back(std::move(statement)); }

host::DBUPublics& TransactionBatch::publics() {
  if (!publics_) {
    auto helper = automation::createObjectAs<host::DBUPublics>(host::progid::kDBUPublics);
    helperEvents_ = helper->evSetStatusbar.connect([this](std::int32_t eEvent, const Variant& vParam) {
      if (relay_) relay_(eEvent, vParam);
    });
    helper->Init(std::make_shared<Gathering>(session_, statements_));
    publics_ = std::move(helper);
  }
  return *publics_;
}

std::string TransactionBatch::text() const {
  if (statements_->empty()) return {};
  std::string text = "BEGIN TRY BEGIN TRANSACTION; ";
  for (const std::string& statement : *statements_) text += statement + "; ";
  text += "COMMIT TRANSACTION; END TRY BEGIN CATCH IF @@TRANCOUNT > 0 ROLLBACK TRANSACTION; THROW; "
          "END CATCH";
  return text;
}

void TransactionBatch::execute() {
  if (statements_->empty()) return;
  session_->Execute(text());
}

}  // namespace dbu
