// A host's view of the component: register the library, create the class by
// its program id through the server registry, use it, release it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "automation/ClassRegistry.h"
#include "automation/ServerExports.h"
#include "automation/ServerRegistry.h"
#include "host/DBUSession.h"
#include "host/IDBUpdate.h"
#include "host/ProgIds.h"
#include "host/StatusCallback.h"
#include "support/ScopedEnv.h"
#include "support/TestPlatform.h"

namespace {

namespace fs = std::filesystem;

class SilentStatus : public host::StatusCallback {
 public:
  std::string typeName() const override { return "SilentStatus"; }
  void SetStatusbar(std::int32_t, const automation::Variant&) override { ++events; }
  int events = 0;
};

class ModuleLoadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    registryFile_ = fs::temp_directory_path() / ("dbu-load-test-" + std::to_string(testsupport::processId())) /
                    "servers.reg";
    registryVariable_.emplace("QEV_SERVER_REGISTRY", registryFile_.string());
    library_.emplace(DBU_COMPONENT_FILE);
    ASSERT_TRUE(library_->loaded()) << library_->error();
  }
  void TearDown() override {
    registryVariable_.reset();
    fs::remove_all(registryFile_.parent_path());
  }
  template <class Fn>
  Fn exported(const char* name) {
    return reinterpret_cast<Fn>(library_->symbol(name));
  }

  fs::path registryFile_;
  std::optional<testsupport::ScopedEnv> registryVariable_;
  std::optional<testsupport::LoadedLibrary> library_;
};

TEST_F(ModuleLoadTest, LibraryFileIsNamedAfterTheComponent) {
  EXPECT_EQ(fs::path(DBU_COMPONENT_FILE).filename(), DBU_COMPONENT_FILE_NAME);
}

TEST_F(ModuleLoadTest, HostCreatesTheClassByProgramIdAndReleasesIt) {
  auto registerServer = exported<DbuRegisterServerFn>("DllRegisterServer");
  auto unregisterServer = exported<DbuRegisterServerFn>("DllUnregisterServer");
  auto canUnloadNow = exported<DbuCanUnloadNowFn>("DllCanUnloadNow");
  ASSERT_TRUE(registerServer && unregisterServer && canUnloadNow);
  ASSERT_NE(exported<void*>("DllGetClassObject"), nullptr);

  ASSERT_EQ(registerServer(), DBU_S_OK);
  auto entry = automation::ServerRegistry().find(host::progid::kDBUpdate);
  ASSERT_TRUE(entry);
  EXPECT_EQ(fs::path(entry->library), fs::canonical(DBU_COMPONENT_FILE));
  EXPECT_EQ(entry->typeLibrary, "QEVyDBU2602");
  EXPECT_EQ(entry->helpString, "QEV DBUpdate 26.2");
  EXPECT_EQ(entry->clsid.size(), 38u);

  {
    auto update = automation::createObjectAs<host::IDBUpdate>("qevydbu2602.cdbupdate");
    EXPECT_EQ(update->typeName(), "CDBUpdate");
    EXPECT_EQ(canUnloadNow(), DBU_S_FALSE);
    auto status = std::make_shared<SilentStatus>();
    update->gConstructor(status, nullptr);
    EXPECT_EQ(update->plTasks(260300), 0);
    update->gDBU(270000, 270000);
    EXPECT_EQ(status->events, 0);
    update->gDestructor();
  }
  EXPECT_EQ(canUnloadNow(), DBU_S_OK);

  ASSERT_EQ(unregisterServer(), DBU_S_OK);
  EXPECT_FALSE(automation::ServerRegistry().find(host::progid::kDBUpdate));
}

TEST_F(ModuleLoadTest, UnregisteringRemovesOnlyTheComponentsEntry) {
  automation::ServerRegistry registry;
  automation::ServerEntry other{"Other.Class", "{1}", "/lib/other.so", "Other", "other"};
  registry.put(other);
  ASSERT_EQ(exported<DbuRegisterServerFn>("DllRegisterServer")(), DBU_S_OK);
  ASSERT_EQ(exported<DbuRegisterServerFn>("DllUnregisterServer")(), DBU_S_OK);
  auto entries = registry.entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0], other);
}

TEST_F(ModuleLoadTest, ClassFactoryRefusesOtherClassesAndInterfaces) {
  auto getClassObject = exported<DbuGetClassObjectFn>("DbuGetClassObject");
  const DbuClassFactory* factory = nullptr;
  EXPECT_EQ(getClassObject("{00000000-0000-0000-0000-000000000000}", DBU_IID_IDISPATCH, &factory),
            DBU_CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(factory, nullptr);
}

}  // namespace
