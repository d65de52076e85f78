// PrCPropBagClass: the property collection of the suite's property library,
// which reads and writes property strings.
#pragma once

#include <cstdint>
#include <string>

#include "automation/Dispatch.h"

namespace host {

class PrCPropBagClass : public automation::Dispatch {
 public:
  ~PrCPropBagClass() override;
  virtual void SetProp(const std::string& name, const automation::Variant& value) = 0;
  virtual automation::Variant GetProp(const std::string& name) = 0;
  virtual void AddProp(const std::string& name, const std::string& caption,
                       std::int16_t varType, const automation::Variant& defaultValue) = 0;
  // load: read `text` into the collection; otherwise write the collection into `text`.
  virtual void TransferPropString(bool load, std::string& text) = 0;
  virtual void ClearProps() = 0;
};

}  // namespace host
