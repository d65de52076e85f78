// KernTools: the base services' tools class (program id srvKern.KernToolsClass).
//
// ReadIni(file, section, key): the value as IniFile reads it; empty when the
// file, the section or the key is missing. A file the configuration supplies
// (SuiteConfig::iniFiles) is read from there instead of from disk. The file name may be written the
// Windows way: every '\' is taken as '/', and when no file of that exact name
// exists the one in the same folder whose name differs only in ASCII letter
// case is read ("daten.ini" finds "Daten.INI").
//
// NewGuid: a random (version 4) GUID from std::random_device, upper case in
// braces: {XXXXXXXX-XXXX-4XXX-YXXX-XXXXXXXXXXXX}, Y one of 8, 9, A, B.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "host/KernServices.h"
#include "suite/CallLog.h"
#include "suite/CallRecorder.h"
#include "suite/SuiteConfig.h"

namespace suite {

class KernTools : public host::KernToolsClass {
 public:
  explicit KernTools(std::shared_ptr<CallLog> log = nullptr,
                     std::shared_ptr<const SuiteConfig> config = nullptr);

  std::string typeName() const override { return "KernToolsClass"; }

  std::string ReadIni(const std::string& file, const std::string& section,
                      const std::string& key) override;
  std::string NewGuid() override;

  // The file a Windows-style name stands for on this system (see above).
  static std::filesystem::path resolveFile(std::string_view name);

 private:
  CallRecorder recorder_;
  std::shared_ptr<const SuiteConfig> config_;
};

}  // namespace suite
