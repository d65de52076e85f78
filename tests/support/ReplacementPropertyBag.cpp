// An installation's own property bag, as another program of the suite would
// bring it: an in-process server library whose class an installation
// registers under srvPropBag.PrCPropBagClass in its server registry, so that
// it serves instead of the built-in one. Its property strings read
//
//   XB1|<name>=<value>|<name>=<value>...
//
// (values as text, no escapes: a test format, not a product's), and it
// refuses any other string with error 5, as software that does not know the
// built-in format would. Class id {5C0FFEE0-0000-4000-8000-00000000B001}.
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "automation/ComError.h"
#include "automation/ServerExports.h"
#include "automation/Text.h"
#include "automation/Variant.h"
#include "host/PropertyBag.h"

namespace {

constexpr const char* kClassId = "{5C0FFEE0-0000-4000-8000-00000000B001}";

class TextPropertyBag : public host::PrCPropBagClass {
 public:
  std::string typeName() const override { return "TextPropertyBag"; }

  void SetProp(const std::string& name, const automation::Variant& value) override {
    for (auto& [n, v] : props_)
      if (automation::iequals(n, name)) {
        v = value.toString();
        return;
      }
    props_.emplace_back(name, value.toString());
  }
  automation::Variant GetProp(const std::string& name) override {
    for (const auto& [n, v] : props_)
      if (automation::iequals(n, name)) return automation::Variant(v);
    throw automation::ComError(5, "TextPropertyBag", "no property " + name);
  }
  void AddProp(const std::string& name, const std::string&, std::int16_t,
               const automation::Variant& defaultValue) override {
    for (const auto& [n, v] : props_)
      if (automation::iequals(n, name)) return;
    props_.emplace_back(name, defaultValue.toString());
  }
  void TransferPropString(bool load, std::string& text) override {
    if (!load) {
      text = "XB1";
      for (const auto& [n, v] : props_) text += "|" + n + "=" + v;
      return;
    }
    if (text.empty()) return;
    if (text.rfind("XB1", 0) != 0)
      throw automation::ComError(5, "TextPropertyBag", "not an XB1 property string: " + text);
    std::size_t pos = 3;
    while (pos < text.size() && text[pos] == '|') {
      const std::size_t end = std::min(text.find('|', pos + 1), text.size());
      const std::string pair = text.substr(pos + 1, end - pos - 1);
      const std::size_t eq = pair.find('=');
      SetProp(pair.substr(0, eq), automation::Variant(eq == std::string::npos ? "" : pair.substr(eq + 1)));
      pos = end;
    }
  }
  void ClearProps() override { props_.clear(); }

 private:
  std::vector<std::pair<std::string, std::string>> props_;
};

DbuResult createInstance(const char*, void** object) {
  if (!object) return DBU_E_POINTER;
  *object = new std::shared_ptr<automation::Dispatch>(std::make_shared<TextPropertyBag>());
  return DBU_S_OK;
}

DbuResult lockServer(std::int32_t) { return DBU_S_OK; }

const DbuClassFactory kFactory{&createInstance, &lockServer};

}  // namespace

extern "C" __attribute__((visibility("default"))) DbuResult DllGetClassObject(const char* clsid, const char*,
                                                                            const DbuClassFactory** factory) {
  if (!factory) return DBU_E_POINTER;
  *factory = nullptr;
  if (!clsid || !automation::iequals(clsid, kClassId)) return DBU_CLASS_E_CLASSNOTAVAILABLE;
  *factory = &kFactory;
  return DBU_S_OK;
}
