/*
 * Implements the host's schema helper by building SQL text and running it through the bound
 * DBUSession. Init stores the session and Release drops it. Every other operation reaches the
 * session through session(), which raises when none is bound, so Init must come first. Each public
 * method wraps its work in recorder_.call with its name and arguments, and turns the Variant it
 * returns back into the method's result type. The static builders produce exactly the text that
 * Execute or GetValue receive.
 */
#include "suite/SchemaHelper.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <vector>

#include "automation/ComError.h"
#include "automation/Text.h"
#include "host/DBUSession.h"
#include "suite/OpenTransactionCheck.h"
#include "suite/PropertyBag.h"

namespace suite {

using automation::ComError;
using automation::Variant;
using automation::VarType;
namespace errnum = automation::errnum;

namespace {

constexpr const char* kObjectName = "DBUPublics";

// A wrong shape or content of an argument is reported as an invalid procedure call with a
// description of the fault.
ComError invalidArgument(std::string description) {
  return ComError(errnum::kInvalidProcedureCall, kObjectName, std::move(description));
}

// Dimension 1 holds the attributes of one row and dimension 2 the rows. Dimension 1 must match
// attributes exactly, so a 3 x n array given to InsertRecord raises, and a non-array raises a type
// mismatch. The returned reference points into value.
const automation::VariantArray& twoDimensional(const Variant& value, std::size_t attributes,
                                               const char* what) {
  if (!value.isArray()) throw ComError::standard(errnum::kTypeMismatch, kObjectName);
  const auto& array = value.array();
  if (array.dimensions() != 2 || array.count(1) != attributes)
    throw invalidArgument(std::string(what) + ": erwartet ein Feld " +
                          std::to_string(attributes) + " x n");
  return array;
}

// Empty gives no keys, a scalar gives one key, and a one-dimensional array gives one key per
// element in order; each key goes through toLong.
std::vector<std::int32_t> keyList(const Variant& value) {
  std::vector<std::int32_t> keys;
  if (value.isEmpty()) return keys;
  if (!value.isArray()) {
    keys.push_back(value.toLong());
    return keys;
  }
  const auto& array = value.array();
  if (array.dimensions() != 1) throw invalidArgument("Schlüsselliste muss eindimensional sein");
  for (const auto& element : array.elements()) keys.push_back(element.toLong());
  return keys;
}

std::string text(std::int32_t number) { return std::to_string(number); }

}  // namespace

// Example: 1234.5 prints as '1.23450000000000e+03', giving digits '123450000000000' and exponent
// 3. Stripping trailing zeros leaves '12345', and with 4 integer digits the result is '1234.5'.
// The rounding happens in snprintf, so 0.1 + 0.2 comes out as '0.3'.
std::string plainDecimal(double value) {
  if (!std::isfinite(value)) throw ComError::standard(errnum::kOverflow, kObjectName);
  // Zero, including -0.0, which compares equal to it, is written as '0'.
  if (value == 0.0) return "0";
  // 15 significant digits, as Basic prints a Double, laid out without exponent.
  char buf[40];
  // The leading digit sits at buf[0], the 14 fraction digits at buf[2] to buf[15], 'e' at buf[16],
  // and the signed exponent starts at buf[17]; atoi reads the sign and any count of exponent
  // digits.
  std::snprintf(buf, sizeof buf, "%.14e", std::fabs(value));  // d.dddddddddddddde+XX
  std::string digits(1, buf[0]);
  digits.append(buf + 2, 14);
  int exponent = std::atoi(buf + 17);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();

  std::string out = value < 0 ? "-" : "";
  // An exponent e means e + 1 integer digits. Missing ones are padded with zeros (1e20 gives '1'
  // followed by 20 zeros), and extra digits go after the point.
  if (exponent >= 0) {
    auto intDigits = static_cast<std::size_t>(exponent) + 1;
    if (digits.size() <= intDigits) {
      out += digits + std::string(intDigits - digits.size(), '0');
    } else {
      out += digits.substr(0, intDigits) + "." + digits.substr(intDigits);
    }
  } else {
    // A negative exponent puts -exponent - 1 zeros after the point: 0.05 has exponent -2 and gives
    // '0.05'.
    out += "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
  }
  return out;
}

// Doubling apostrophes keeps the text one SQL literal: O'Brien becomes 'O''Brien'.
std::string quoteSqlText(const std::string& text) {
  return "'" + automation::replaceAll(text, "'", "''") + "'";
}

// Every number goes in through std::to_string, so the text depends only on the arguments and a
// scripted answer can be matched against it exactly.
std::string SchemaHelper::registerIdQuery(std::int32_t registerId, std::int32_t kind) {
  return "SELECT p.Reg_Id FROM dbo.Register AS r INNER JOIN dbo.Register AS p "
         "ON p.Reg_Id = r.Reg_ParentId WHERE r.Reg_Id = " +
         text(registerId) + " AND p.Reg_Aktenart = " + text(kind);
}

std::string SchemaHelper::registerDefaultsQuery(std::int32_t registerId) {
  return "SELECT Reg_DefaultProps FROM dbo.Register WHERE Reg_Id = " + text(registerId);
}

std::string SchemaHelper::versionTableStatement() {
  return "IF OBJECT_ID('dbo.DBUpdateVersion', 'U') IS NULL CREATE TABLE dbo.DBUpdateVersion "
         "(dlVersion INT NOT NULL PRIMARY KEY, dsVersion VARCHAR(20) NOT NULL, "
         "ddRecorded DATETIME NOT NULL)";
}

// Updates the row when the version exists and inserts it otherwise, so recording the same version
// again refreshes its text and time instead of running into the primary key.
std::string SchemaHelper::recordVersionStatement(std::int32_t version, const std::string& versionText) {
  const std::string v = text(version);
  const std::string t = quoteSqlText(versionText);
  return "IF EXISTS (SELECT 1 FROM dbo.DBUpdateVersion WHERE dlVersion = " + v +
         ") UPDATE dbo.DBUpdateVersion SET dsVersion = " + t + ", ddRecorded = GETDATE() WHERE dlVersion = " +
         v + " ELSE INSERT INTO dbo.DBUpdateVersion (dlVersion, dsVersion, ddRecorded) VALUES (" + v + ", " + t +
         ", GETDATE())";
}

std::string SchemaHelper::successorTemplateQuery(std::int32_t applicationId,
                                                 std::int32_t templateKey) {
  return "SELECT DokV_Id FROM Dokumentvorlagen WHERE App_Id = " + text(applicationId) +
         " AND DokV_Key = " + text(templateKey);
}

SchemaHelper::SchemaHelper(std::shared_ptr<CallLog> log, PropertyBags propertyBags)
    : recorder_(kObjectName, std::move(log)), propertyBags_(std::move(propertyBags)) {}

host::DBUSession& SchemaHelper::session() {
  if (!session_) throw ComError::standard(errnum::kObjectNotSet, kObjectName);
  return *session_;
}

// A null session raises and keeps any earlier binding, because session_ is only assigned after the
// check.
void SchemaHelper::Init(std::shared_ptr<host::DBUSession> session) {
  recorder_.call("Init", callArguments(Variant(std::shared_ptr<automation::Dispatch>(session))), [&] {
    if (!session) throw ComError::standard(errnum::kObjectNotSet, kObjectName);
    session_ = std::move(session);
    return Variant();
  });
}

void SchemaHelper::Release() {
  recorder_.call("Release", {}, [&] {
    session_.reset();
    return Variant();
  });
}

// Builds the literal AddSQLValue appends; only Date needs the session, whose SQLDate decides the
// date's form.
std::string SchemaHelper::literal(const Variant& value) {
  switch (value.type()) {
    case VarType::Empty: return "''";
    case VarType::Null: return "NULL";
    case VarType::Boolean: return value.toBool() ? "-1" : "0";
    case VarType::Integer:
    case VarType::Long: return value.toString();
    case VarType::Double: return plainDecimal(value.toDouble());
    case VarType::Date: return session().SQLDate(value, 0);
    case VarType::String: return quoteSqlText(value.asString());
    default: throw ComError::standard(errnum::kTypeMismatch, kObjectName);
  }
}

void SchemaHelper::AddSQLValue(std::string& values, const Variant& value, bool isLast) {
  values = recorder_
               .call("AddSQLValue", callArguments(Variant(values), value, Variant::boolean(isLast)),
                     [&] {
                       // Called only for its check, so an unbound helper raises for every value
                       // type, not just for dates.
                       session();
                       // The caller's string is extended: '1, ' plus the String x with isLast true
                       // gives "1, 'x'".
                       std::string out = values + literal(value);
                       if (!isLast) out += ", ";
                       return Variant(std::move(out));
                     })
               .asString();
}

void SchemaHelper::InsertRecord(const std::string& table, const Variant& fields) {
  recorder_.call("InsertRecord", callArguments(Variant(table), fields), [&] {
    auto& db = session();
    const auto& array = twoDimensional(fields, 2, "InsertRecord");
    // Zero rows raise before any Execute, so an INSERT without columns is never sent.
    if (array.count(2) == 0) throw invalidArgument("InsertRecord ohne Felder für " + table);
    std::string columns, values;
    for (std::size_t k = 0; k < array.count(2); ++k) {
      auto row = static_cast<std::int64_t>(k);
      std::string column = array.at(0, row).toString();
      std::string value = array.at(1, row).toString();
      // Each field needs both texts; the message gives the 0-based field index and, when there is
      // one, the column name.
      if (column.empty() || value.empty())
        throw invalidArgument("InsertRecord " + table + ": Feld " + std::to_string(k) +
                              (column.empty() ? " ohne Spaltennamen" : " (" + column + ") ohne Wert"));
      if (k) {
        columns += ", ";
        values += ", ";
      }
      columns += column;
      values += value;
    }
    db.Execute("INSERT INTO " + table + " (" + columns + ") VALUES (" + values + ")");
    return Variant();
  });
}

std::string SchemaHelper::GetDefaultPropString(std::int32_t registerId, const Variant& properties) {
  return recorder_
      .call("GetDefaultPropString", callArguments(Variant(registerId), properties),
            [&] {
              auto& db = session();
              // Each row holds the name at (0, k), the type number at (1, k) and the value at (3,
              // k); (2, k) is not read.
              const auto& array = twoDimensional(properties, 4, "GetDefaultPropString");
              PropertyBag builtIn;
              std::shared_ptr<host::PrCPropBagClass> replaced;
              if (propertyBags_) replaced = propertyBags_();
              // A factory that is missing or returns null leaves the fresh built-in bag of this
              // call.
              host::PrCPropBagClass& bag = replaced ? *replaced : builtIn;
              Variant defaults = db.GetValue(registerDefaultsQuery(registerId));
              // Stored defaults are loaded first and the given properties set after them, so a
              // given property overrides a stored one of the same name, while stored ones not
              // given are kept.
              if (!defaults.isEmpty() && !defaults.isNull()) {
                std::string stored = defaults.toString();
                bag.TransferPropString(true, stored);
              }
              for (std::size_t k = 0; k < array.count(2); ++k) {
                auto row = static_cast<std::int64_t>(k);
                // toInteger narrows the type number to the 16 bits convertTo takes; a Null value
                // stays Null.
                bag.SetProp(array.at(0, row).toString(),
                            PropertyBag::convertTo(array.at(3, row), array.at(1, row).toInteger()));
              }
              std::string result;
              bag.TransferPropString(false, result);
              return Variant(quoteSqlText(result));
            })
      .asString();
}

void SchemaHelper::PersistTemplateValidity(std::int32_t applicationId, std::int32_t firstYear,
                                           std::int32_t lastYear, std::int32_t yearReplaced,
                                           std::int32_t period, const Variant& templateKeys,
                                           const Variant& successorKeys,
                                           std::int32_t successorApplicationId,
                                           std::int32_t reserved1, std::int32_t reserved2) {
  recorder_.call(
      "PersistTemplateValidity",
      callArguments(Variant(applicationId), Variant(firstYear), Variant(lastYear), Variant(yearReplaced),
       Variant(period), templateKeys, successorKeys, Variant(successorApplicationId),
       Variant(reserved1), Variant(reserved2)),
      [&] {
        auto& db = session();
        std::vector<std::int32_t> keys = keyList(templateKeys);
        std::vector<std::int32_t> successors = keyList(successorKeys);
        // Per-call cache of successor lookups, so a successor shared by many keys costs one
        // GetValue.
        std::map<std::int32_t, std::string> successorIds;  // key -> DokV_Id text or NULL
        auto successorId = [&](std::int32_t key) -> std::string {
          if (key == 0 || successorApplicationId == 0) return "NULL";
          // try_emplace stores 'NULL' before the lookup, so a key that is not found is also
          // queried only once.
          auto [it, fresh] = successorIds.try_emplace(key, "NULL");
          if (fresh) {
            Variant id = db.GetValue(successorTemplateQuery(successorApplicationId, key));
            if (!id.isEmpty() && !id.isNull()) it->second = text(id.toLong());
          }
          return it->second;
        };
        for (std::size_t i = 0; i < keys.size(); ++i) {
          std::int32_t successor = 0;
          // Lists of equal length pair up by position; otherwise the first successor applies to
          // every key. For keys 10, 11, 12 with successors 5, all three use 5 after one lookup;
          // with no successors every key gets NULL.
          if (!successors.empty())
            successor = successors.size() == keys.size() ? successors[i] : successors.front();
          std::string replace = successorId(successor);
          // @DokVReplace receives either the looked-up id or the bare word NULL.
          db.Execute("EXEC dbo.TMP_TemplateValidation_Persist @AppID = " + text(applicationId) +
                     ", @TemplateKey = " + text(keys[i]) + ", @YearValidFrom = " +
                     text(firstYear) + ", @YearValidUntil = " + text(lastYear) +
                     ", @Period = " + text(period) + ", @YearReplaced = " + text(yearReplaced) +
                     ", @YearReplacedUntil = " + text(reserved1) + ", @DokVReplace = " + replace +
                     ", @Aktentyp = " + text(reserved2));
        }
        return Variant();
      });
}

void SchemaHelper::SetBuildVersion(std::int32_t version, const std::string& versionText) {
  recorder_.call("SetBuildVersion", callArguments(Variant(version), Variant(versionText)), [&] {
    auto& db = session();
    // A build that left a transaction open is not done: the server would roll
    // it back; nor is a record written inside one.
    auto* check = dynamic_cast<OpenTransactionCheck*>(&db);
    const std::string lost = "der Build ist nicht als erledigt vermerkt";
    // Only sessions implementing OpenTransactionCheck are asked; for the others check is null.
    // This first check catches a transaction left open by the build itself, before anything is
    // recorded.
    if (check) check->ensureNoOpenTransaction("Build " + versionText, lost);
    // Creating the table only when it is missing lets the same call work on a fresh database and
    // on one that already has the table.
    db.Execute(versionTableStatement());
    db.Execute(recordVersionStatement(version, versionText));
    // This second check catches a transaction left open by the two statements; keeping the order
    // check, create, record, check means the record cannot stay inside a transaction that would be
    // rolled back.
    if (check) check->ensureNoOpenTransaction("Das Vermerken von Build " + versionText, lost);
    return Variant();
  });
}

std::int32_t SchemaHelper::GetRegisterId(std::int32_t registerId, std::int32_t kind) {
  return recorder_
      .call("GetRegisterId", callArguments(Variant(registerId), Variant(kind)),
            [&] {
              Variant parent = session().GetValue(registerIdQuery(registerId, kind));
              // An Empty or Null answer gives 0; any other value goes through toLong.
              return Variant(parent.isEmpty() || parent.isNull() ? 0 : parent.toLong());
            })
      .toLong();
}

}  // namespace suite
