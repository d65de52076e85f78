#include "suite/SuiteRegistration.h"

#include <gtest/gtest.h>

#include "host/ATPlugin.h"
#include "host/DBUPublics.h"
#include "host/FileSystem.h"
#include "host/KernServices.h"
#include "host/ProgIds.h"
#include "host/PropertyBag.h"
#include "host/SuiteGlobal.h"
#include "host/UserInterface.h"
#include "suite/ScriptedSession.h"
#include "support/ComErrorAssert.h"
#include "support/ProgramRun.h"

namespace {

using automation::createObject;
using automation::Variant;

template <class Interface>
bool implements(const std::shared_ptr<automation::Dispatch>& object) {
  return std::dynamic_pointer_cast<Interface>(object) != nullptr;
}

TEST(SuiteRegistration, CreatesEveryProgramIdWithItsInterface) {
  auto log = std::make_shared<suite::CallLog>();
  auto registration = suite::registerSuiteClasses({}, log);
  namespace progid = host::progid;
  struct Case {
    const char* progId;
    const char* typeName;
    bool (*check)(const std::shared_ptr<automation::Dispatch>&);
  } cases[] = {
      {progid::kDBUPublics, "DBUPublics", implements<host::DBUPublics>},
      {progid::kPropBag, "PrCPropBagClass", implements<host::PrCPropBagClass>},
      {progid::kGlobalHelper, "GlobalHelper", implements<host::GlobalHelper>},
      {progid::kGlobalText, "GlobalText", implements<host::GlobalText>},
      {progid::kUserInterface, "UserInterface", implements<host::UserInterface>},
      {progid::kFileSystem, "FileSystem", implements<host::FileSystem>},
      {progid::kATPlugin, "ATPlugin", implements<host::ATPluginEvents>},
      {progid::kKernTools, "KernToolsClass", implements<host::KernToolsClass>},
      {progid::kKernOffice, "KernOfficeClass", implements<host::KernOfficeClass>},
      {progid::kKernError, "KernErrorClass", implements<automation::Dispatch>},
  };
  for (const auto& c : cases) {
    auto object = createObject(automation::toUpperAscii(c.progId));  // ids ignore case
    ASSERT_TRUE(object) << c.progId;
    EXPECT_EQ(object->typeName(), c.typeName) << c.progId;
    EXPECT_TRUE(c.check(object)) << c.progId;
    EXPECT_NE(object, createObject(c.progId)) << "fresh object per creation: " << c.progId;
  }
  EXPECT_EQ(registration.progIds().size(), std::size(cases));
}

TEST(SuiteRegistration, ObjectsShareConfigurationAndLog) {
  auto log = std::make_shared<suite::CallLog>();
  suite::SuiteConfig config;
  config.installationType = 1;
  auto registration = suite::registerSuiteClasses(config, log);

  auto helper = automation::createObjectAs<host::GlobalHelper>(host::progid::kGlobalHelper);
  EXPECT_EQ(helper->InstallationType(), 1);

  auto publics = automation::createObjectAs<host::DBUPublics>(host::progid::kDBUPublics);
  publics->Init(std::make_shared<suite::ScriptedSession>(log));
  publics->SetBuildVersion(260201, "26.02.1");
  EXPECT_EQ(log->count("GlobalHelper", "InstallationType"), 1u);
  EXPECT_EQ(log->count("DBUPublics", "SetBuildVersion"), 1u);
  EXPECT_EQ(log->count("DBUSession", "Execute"), 2u);
}

// What serves each program id; an installation's server registry replaces
// the built-in class of the program ids it lists, and nothing else.
TEST(SuiteRegistration, TheInstallationsRegistryReplacesBuiltInClasses) {
  testsupport::TempDir dir("suite-registration-test");
  const auto file = dir.file("servers.reg",
                             "[srvPropBag.PrCPropBagClass]\n"
                             "clsid = {5C0FFEE0-0000-4000-8000-00000000B001}\n"
                             "library = " REPLACEMENT_PROPBAG "\n"
                             "[Other.Class]\n"
                             "library = /nowhere.so\n");
  {
    suite::SuiteConfig config;
    config.documentsLayout = suite::DocumentFolderLayout("/srv/dok/{office}/{year}");
    auto builtIn = suite::registerSuiteClasses(config);
    std::vector<std::string> decisive;
    for (const auto& i : builtIn.implementations()) {
      EXPECT_TRUE(i.builtIn) << i.progId;
      if (i.decisive) decisive.push_back(i.progId + ": " + i.role + ": " + i.detail);
    }
    EXPECT_EQ(decisive, (std::vector<std::string>{
                            "srvPropBag.PrCPropBagClass: property-string format: PropertyBag: "
                            "PB1;<name>:<type>=<value>;...",
                            "QEVyDBUPublics.DBUPublics: default property strings of new templates, register lookup: "
                            "SchemaHelper: register defaults (Register.Reg_DefaultProps) with the template's "
                            "properties on top, written by the property bag; annual-file parent from "
                            "Register.Reg_ParentId",
                            "srvKern.KernOfficeClass: document-folder layout: KernOffice: /srv/dok/{office}/{year}",
                        }));
  }
  const automation::ServerRegistry installation(file);
  auto registration = suite::registerSuiteClasses({}, nullptr, &installation);
  EXPECT_EQ(createObject(host::progid::kPropBag)->typeName(), "TextPropertyBag");
  EXPECT_EQ(createObject(host::progid::kKernOffice)->typeName(), "KernOfficeClass");
  EXPECT_EQ(registration.progIds().size(), 10u);  // Other.Class is none of the suite's
  const auto& bag = registration.implementations().front();
  EXPECT_EQ(bag.progId, host::progid::kPropBag);
  EXPECT_FALSE(bag.builtIn);
  EXPECT_EQ(bag.detail, std::string(REPLACEMENT_PROPBAG) + " ({5C0FFEE0-0000-4000-8000-00000000B001}, server registry " +
                            file.string() + ")");
  // The built-in schema helper makes the default property strings with the replacement.
  auto helper = automation::createObjectAs<host::DBUPublics>(host::progid::kDBUPublics);
  helper->Init(std::make_shared<suite::ScriptedSession>());
  automation::VariantArray properties(4, 1);
  properties.at(0, 0) = Variant("Jahr");
  properties.at(1, 0) = Variant(3);
  properties.at(2, 0) = Variant(0);
  properties.at(3, 0) = Variant(2025);
  EXPECT_EQ(helper->GetDefaultPropString(2006, Variant(std::move(properties))), "'XB1|Jahr=2025'");
}

TEST(SuiteRegistration, ReleasingRestoresWhatWasThereBefore) {
  automation::ScopedClassRegistration earlier(host::progid::kGlobalText, [] {
    return std::shared_ptr<automation::Dispatch>(std::make_shared<suite::ScriptedSession>());
  });
  {
    auto registration = suite::registerSuiteClasses();
    EXPECT_EQ(createObject(host::progid::kGlobalText)->typeName(), "GlobalText");
    auto moved = std::move(registration);
    EXPECT_EQ(createObject(host::progid::kKernTools)->typeName(), "KernToolsClass");
  }
  EXPECT_EQ(createObject(host::progid::kGlobalText)->typeName(), "ScriptedSession");
  EXPECT_COM_ERROR_NUMBER(createObject(host::progid::kKernTools), 429);
}

}  // namespace
