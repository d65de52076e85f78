// PropertyBag: the suite's property collection (program id
// srvPropBag.PrCPropBagClass). Properties keep the order in which they were
// first declared, set or loaded; names compare ignoring ASCII letter case and
// keep their first spelling.
//
// Property string (what TransferPropString reads and writes):
//
//   PB1;<name>:<type>=<value>;<name>:<type>=<value>...
//
// "PB1" is the format tag; an empty collection is written as "PB1", and an
// empty text loads as no properties. <type> is the decimal variant type
// number of the value; <value> is written per type:
//   0 Empty, 1 Null   nothing
//   2 Integer, 3 Long decimal ("-17")
//   5 Double          shortest text that reads back to the same number ("0.1", "1e+300")
//   7 Date            yyyy-mm-ddThh:mm:ss (to the second)
//   8 String          the text
//   11 Boolean        -1 or 0
// In names and values the characters % ; : = and every control character
// (below 0x20, and 0x7F) are written as %XX (two hex digits); everything else,
// apostrophes and non-ASCII UTF-8 included, stands as it is. So any text
// survives a write and a load unchanged, and the string is always one line.
//
// Loading merges: each property of the string replaces the value (and type)
// of the property of the same name or is added; declared properties the
// string lacks keep their value. A string that breaks these rules raises
// ComError 5 naming the fault; the collection is then left unchanged.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "automation/Text.h"
#include "automation/Variant.h"
#include "host/PropertyBag.h"
#include "suite/CallLog.h"
#include "suite/CallRecorder.h"

namespace suite {

class PropertyBag : public host::PrCPropBagClass {
 public:
  static constexpr const char* kFormatTag = "PB1";

  explicit PropertyBag(std::shared_ptr<CallLog> log = nullptr);

  std::string typeName() const override { return "PrCPropBagClass"; }

  // Adds the property when it is new; raises 13 for an array or object value.
  void SetProp(const std::string& name, const automation::Variant& value) override;
  // Raises 5 for a property that does not exist.
  automation::Variant GetProp(const std::string& name) override;
  // Declares a property with the default converted to varType (Basic rules;
  // 13 for a type the string cannot hold). An existing property keeps its value.
  void AddProp(const std::string& name, const std::string& caption, std::int16_t varType,
               const automation::Variant& defaultValue) override;
  void TransferPropString(bool load, std::string& text) override;
  void ClearProps() override;

  bool hasProp(const std::string& name) const { return index_.count(name) != 0; }
  std::size_t size() const noexcept { return props_.size(); }

  // A value converted to a variant type number (0, 1, 2, 3, 5, 7, 8, 11);
  // Null stays Null. Raises 13 for any other type number.
  static automation::Variant convertTo(const automation::Variant& value, std::int16_t varType);

 private:
  struct Property {
    std::string name;
    std::string caption;
    automation::Variant value;
  };

  std::string write() const;
  void load(const std::string& text);
  void put(const std::string& name, automation::Variant value);

  CallRecorder recorder_;
  std::vector<Property> props_;
  std::map<std::string, std::size_t, automation::NoCaseLess> index_;
};

}  // namespace suite
