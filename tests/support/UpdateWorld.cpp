#include "support/UpdateWorld.h"

#include "areas/frame/CurrentTime.h"
#include "automation/Codepage.h"
#include "errors/ComponentInfo.h"

namespace testsupport {

suite::SuiteConfig UpdateWorld::quietConfig() {
  suite::SuiteConfig config;
  config.quiet = true;
  return config;
}

UpdateWorld::UpdateWorld(suite::SuiteConfig config, bool embeddedScripts)
    : session(std::make_shared<suite::ScriptedSession>(log)),
      status(std::make_shared<RecordingStatus>(log)),
      registration_(suite::registerSuiteClasses(std::move(config), log)),
      scripts_(std::make_shared<automation::ResourceTable>()) {
  dbu::setComponentNameForTesting("QEVyDBU2602");
  dbu::setCurrentDateTimeForTesting(kNow);
  session->setDataPath("/daten/");
  session->setConnectionInfo("Server=db;Database=Kanzlei");
  if (!embeddedScripts) override_ = std::make_unique<dbu::ScopedResourceOverride>(scripts_);
}

UpdateWorld::~UpdateWorld() {
  dbu::setComponentNameForTesting("");
  dbu::setCurrentDateTimeForTesting(std::nullopt);
}

void UpdateWorld::addScript(std::int32_t version, const std::string& utf8Text) {
  scripts_->add(dbu::kScriptResourceType, "DBU" + std::to_string(version),
                automation::utf8ToCp1252(utf8Text));
}

}  // namespace testsupport
