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
//
// An installation may put its own implementation in place of any of them: a
// program id that its server registry (the `installation` argument) lists is
// created from the library registered there, and wins over the built-in
// class. Where the property bag is replaced, the built-in schema helper makes
// the default property strings of new templates with the replacement too, so
// that every property string is written in one format. Objects created from a
// library are not recorded in the call log.
//
// Which implementation serves what matters for a database that other software
// of the suite reads as well: the property-string format, the default property
// strings of new templates and the register lookup, and the document-folder
// layout are this project's own unless an installation replaces them.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "automation/ClassRegistry.h"
#include "automation/ServerRegistry.h"
#include "suite/CallLog.h"
#include "suite/SuiteConfig.h"

namespace suite {

// One program id and what serves it.
struct Implementation {
  std::string progId;
  std::string role;    // what the object decides, e.g. "property-string format"
  bool builtIn = true;
  std::string detail;  // the built-in class and its rules, or the library and registry
  bool decisive = false;  // decides what is written into the database
};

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
  // Every registered program id in registration order, with what serves it.
  const std::vector<Implementation>& implementations() const { return implementations_; }

 private:
  friend SuiteRegistration registerSuiteClasses(SuiteConfig config, std::shared_ptr<CallLog> log,
                                                const automation::ServerRegistry* installation);
  void add(std::string progId, automation::ClassRegistry::Factory factory);

  std::vector<std::string> ids_;
  std::vector<Implementation> implementations_;
  std::vector<std::unique_ptr<automation::ScopedClassRegistration>> guards_;
};

// Raises ComError 75 when the installation's registry cannot be read.
[[nodiscard]] SuiteRegistration registerSuiteClasses(
    SuiteConfig config = {}, std::shared_ptr<CallLog> log = nullptr,
    const automation::ServerRegistry* installation = nullptr);

}  // namespace suite
