// SuiteRegistration: the whole outside world of an update in one call.
// registerSuiteClasses registers every suite class under its program id with
// automation::ClassRegistry:
//
//   QEVyDBUPublics.DBUPublics     SchemaHelper
//   srvPropBag.PrCPropBagClass    PropertyBag
//   QEVyGlobal.GlobalHelper       GlobalHelperImpl
//   QEVyGlobal.GlobalText         GlobalTextImpl
//   QEVyHost.UserInterface        MessageBoxService
//   QEVyHost.FileSystem           FileSystemService
//   KelvoATDotNet.ATPlugin        DefaultPlugin
//   srvKern.KernToolsClass        KernTools
//   srvKern.KernOfficeClass       KernOffice
//   srvKern.KernErrorClass        KernError
//
// Each creation makes a fresh object sharing one copy of the configuration and
// the call log. The returned guard unregisters them when it goes (restoring
// what was registered before under those ids); keep it for the whole run.
// The session is not among them: the host creates it and hands it over.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "automation/ClassRegistry.h"
#include "suite/CallLog.h"
#include "suite/SuiteConfig.h"

namespace suite {

class SuiteRegistration {
 public:
  SuiteRegistration() = default;
  SuiteRegistration(SuiteRegistration&&) noexcept = default;
  SuiteRegistration& operator=(SuiteRegistration&& other) noexcept;
  SuiteRegistration(const SuiteRegistration&) = delete;
  SuiteRegistration& operator=(const SuiteRegistration&) = delete;
  ~SuiteRegistration();

  // Unregisters now, newest first; the guard is empty afterwards.
  void reset();
  std::vector<std::string> progIds() const;

 private:
  friend SuiteRegistration registerSuiteClasses(SuiteConfig config, std::shared_ptr<CallLog> log);
  void add(std::string progId, automation::ClassRegistry::Factory factory);

  std::vector<std::string> ids_;
  std::vector<std::unique_ptr<automation::ScopedClassRegistration>> guards_;
};

[[nodiscard]] SuiteRegistration registerSuiteClasses(SuiteConfig config = {},
                                                     std::shared_ptr<CallLog> log = nullptr);

}  // namespace suite
