// SchemaHelper: the schema helper of the host library (program id
// QEVyDBUPublics.DBUPublics), written once against any DBUSession. Every
// operation but Init and Release needs a bound session and raises 91 without
// one. All SQL goes through the session, so a scripted session shows it.
//
// SQL it issues (numbers in plain decimal, texts quoted, apostrophes doubled):
//
// InsertRecord(table, fields)       one Execute:
//   INSERT INTO <table> (<c1>, <c2>, ...) VALUES (<v1>, <v2>, ...)
//   fields is a 2 x n array (column name, value as SQL text); an empty name or
//   value, or another shape, raises 5.
//
// SetBuildVersion(version, text)    two Executes, the first creating the table
//   on a database that lacks it:
//   IF OBJECT_ID('dbo.DBUpdateVersion', 'U') IS NULL CREATE TABLE dbo.DBUpdateVersion
//     (dlVersion INT NOT NULL PRIMARY KEY, dsVersion VARCHAR(20) NOT NULL,
//      ddRecorded DATETIME NOT NULL)
//   IF EXISTS (SELECT 1 FROM dbo.DBUpdateVersion WHERE dlVersion = <v>)
//     UPDATE dbo.DBUpdateVersion SET dsVersion = '<text>', ddRecorded = GETDATE()
//     WHERE dlVersion = <v>
//   ELSE INSERT INTO dbo.DBUpdateVersion (dlVersion, dsVersion, ddRecorded)
//     VALUES (<v>, '<text>', GETDATE())
//   (each statement on one line). A session that can tell (OpenTransactionCheck)
//   is asked before and after them whether a transaction was left open. No
//   status event is raised: the driver's own sequence of events per build
//   stays as it sends it.
//
// GetRegisterId(register, kind)     one GetValue; Empty or Null give 0:
//   SELECT p.Reg_Id FROM dbo.Register AS r INNER JOIN dbo.Register AS p
//     ON p.Reg_Id = r.Reg_ParentId WHERE r.Reg_Id = <register> AND p.Reg_Aktenart = <kind>
//
// GetDefaultPropString(register, properties)   one GetValue for the register's
//   stored defaults, then the properties on top of them:
//   SELECT Reg_DefaultProps FROM dbo.Register WHERE Reg_Id = <register>
//   properties is a 4 x n array (name, variant type, unused 0, value); each
//   value is converted to its type. The result is the property bag's string
//   as a quoted SQL text ('...' with apostrophes doubled): the built-in
//   PropertyBag's, or that of the bags `propertyBags` makes when given.
//
// PersistTemplateValidity(app, from, until, replaced, period, keys, successorKeys,
//                         successorApp, reserved1, reserved2)
//   per template key, in order, one Execute:
//   EXEC dbo.TMP_TemplateValidation_Persist @AppID = <app>, @TemplateKey = <key>,
//     @YearValidFrom = <from>, @YearValidUntil = <until>, @Period = <period>,
//     @YearReplaced = <replaced>, @YearReplacedUntil = <reserved1>,
//     @DokVReplace = <id or NULL>, @Aktentyp = <reserved2>
//   The successor of key i is successorKeys(i) when both lists have the same
//   length, else successorKeys(0). A successor other than 0 (with successorApp
//   other than 0) is looked up once per call and key with one GetValue:
//   SELECT DokV_Id FROM Dokumentvorlagen WHERE App_Id = <successorApp> AND DokV_Key = <key>
//   and NULL is passed when it is not found.
//
// AddSQLValue literals: String '...' (apostrophes doubled), Null NULL, Empty ''
// (an unset Basic text is the empty text), Boolean -1 / 0, Integer / Long /
// Double in plain decimal with "." and up to 15 significant digits, never in
// exponent form; Date the session's SQLDate(value, 0). Each is followed by ", "
// unless it is the last. Arrays and objects raise 13.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "automation/Variant.h"
#include "host/DBUPublics.h"
#include "host/PropertyBag.h"
#include "suite/CallLog.h"
#include "suite/CallRecorder.h"

namespace suite {

// A number in plain decimal ("." as the point, up to 15 significant digits,
// no exponent); raises 6 for infinity or NaN.
std::string plainDecimal(double value);

// 'text' with every apostrophe doubled.
std::string quoteSqlText(const std::string& text);

class SchemaHelper : public host::DBUPublics {
 public:
  // Makes the property bag of one GetDefaultPropString; empty: the built-in one.
  using PropertyBags = std::function<std::shared_ptr<host::PrCPropBagClass>()>;

  explicit SchemaHelper(std::shared_ptr<CallLog> log = nullptr, PropertyBags propertyBags = {});

  std::string typeName() const override { return "DBUPublics"; }

  // Raises 91 for a null session.
  void Init(std::shared_ptr<host::DBUSession> session) override;
  // Unbinds; releasing an unbound helper does nothing.
  void Release() override;
  void PersistTemplateValidity(std::int32_t applicationId, std::int32_t firstYear,
                               std::int32_t lastYear, std::int32_t yearReplaced,
                               std::int32_t period, const automation::Variant& templateKeys,
                               const automation::Variant& successorKeys,
                               std::int32_t successorApplicationId, std::int32_t reserved1,
                               std::int32_t reserved2) override;
  void InsertRecord(const std::string& table, const automation::Variant& fields) override;
  std::string GetDefaultPropString(std::int32_t registerId,
                                   const automation::Variant& properties) override;
  void AddSQLValue(std::string& values, const automation::Variant& value, bool isLast) override;
  void SetBuildVersion(std::int32_t version, const std::string& versionText) override;
  std::int32_t GetRegisterId(std::int32_t registerId, std::int32_t kind) override;

  bool bound() const noexcept { return static_cast<bool>(session_); }

  // The queries above, so that scripted answers can name them exactly.
  static std::string registerIdQuery(std::int32_t registerId, std::int32_t kind);
  static std::string registerDefaultsQuery(std::int32_t registerId);
  static std::string successorTemplateQuery(std::int32_t applicationId, std::int32_t templateKey);
  // The two statements of SetBuildVersion.
  static std::string versionTableStatement();
  static std::string recordVersionStatement(std::int32_t version, const std::string& versionText);

 private:
  host::DBUSession& session();
  std::string literal(const automation::Variant& value);

  CallRecorder recorder_;
  PropertyBags propertyBags_;
  std::shared_ptr<host::DBUSession> session_;
};

}  // namespace suite
