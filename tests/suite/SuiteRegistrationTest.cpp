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

namespace {

using automation::createObject;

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
