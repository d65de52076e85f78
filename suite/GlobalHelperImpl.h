// GlobalHelperImpl: the suite's global helper object (program id
// QEVyGlobal.GlobalHelper).
//
// CheckComponent answers a text made to be appended directly to the
// description of a failed creation:
//   " (Komponente 'srvKern.dll' konnte nicht erstellt werden: Set oKern = New srvKern.KernToolsClass)"
// When the statement names a program id ("New X.Y" or CreateObject("X.Y"))
// that neither the class registry nor the server registry knows, the reason is
// added before the closing parenthesis: "; Klasse 'X.Y' ist nicht registriert".
//
// InstallationType is the configured SuiteConfig::installationType.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "host/SuiteGlobal.h"
#include "suite/CallLog.h"
#include "suite/CallRecorder.h"
#include "suite/SuiteConfig.h"

namespace suite {

class GlobalHelperImpl : public host::GlobalHelper {
 public:
  explicit GlobalHelperImpl(std::shared_ptr<const SuiteConfig> config = nullptr,
                            std::shared_ptr<CallLog> log = nullptr);

  std::string typeName() const override { return "GlobalHelper"; }

  std::string CheckComponent(const std::string& fileName,
                             const std::string& statementText) override;
  std::int32_t InstallationType() override;

  // The program id a creating statement names, empty when it names none.
  static std::string progIdOfStatement(const std::string& statementText);

 private:
  std::shared_ptr<const SuiteConfig> config_;
  CallRecorder recorder_;
};

}  // namespace suite
