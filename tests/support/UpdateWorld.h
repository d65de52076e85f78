// UpdateWorld: everything outside the component for one test run. The suite's
// outside objects are registered by program id, the scripted session answers
// by rules, the host's status callback records into the same call log, and
// the component reads test scripts instead of its embedded ones. A test runs
// the component against it and compares one ordered transcript of host
// events and outside calls.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "automation/Resources.h"
#include "host/StatusCallback.h"
#include "scripts/ScriptResources.h"
#include "suite/CallLog.h"
#include "suite/CallRecorder.h"
#include "suite/ScriptedSession.h"
#include "suite/SuiteConfig.h"
#include "suite/SuiteRegistration.h"

namespace testsupport {

// The host's status callback: records every SetStatusbar as a call of "Host".
class RecordingStatus : public host::StatusCallback {
 public:
  explicit RecordingStatus(std::shared_ptr<suite::CallLog> log) : recorder_("Host", std::move(log)) {}
  std::string typeName() const override { return "RecordingStatus"; }
  void SetStatusbar(std::int32_t eEvent, const automation::Variant& vParam) override {
    recorder_.call("SetStatusbar", {automation::Variant(eEvent), vParam},
                   [] { return automation::Variant(); });
  }

 private:
  suite::CallRecorder recorder_;
};

class UpdateWorld {
 public:
  // With embeddedScripts false, the component sees only the scripts added with addScript.
  explicit UpdateWorld(suite::SuiteConfig config = quietConfig(), bool embeddedScripts = false);
  ~UpdateWorld();

  static suite::SuiteConfig quietConfig();

  // The component's clock while the world lives, so that transcripts do not change.
  static constexpr automation::DateParts kNow{2026, 2, 14, 9, 30, 0};

  // A script for a version, written in UTF-8, stored as the component stores
  // its scripts (Windows-1252).
  void addScript(std::int32_t version, const std::string& utf8Text);

  // Lines of the call log since the last clear.
  std::vector<std::string> transcript() const { return log->lines(); }
  void clearTranscript() { log->clear(); }

  std::shared_ptr<suite::CallLog> log = std::make_shared<suite::CallLog>();
  std::shared_ptr<suite::ScriptedSession> session;
  std::shared_ptr<RecordingStatus> status;

 private:
  suite::SuiteRegistration registration_;
  std::shared_ptr<automation::ResourceTable> scripts_;
  std::unique_ptr<dbu::ScopedResourceOverride> override_;
};

}  // namespace testsupport
