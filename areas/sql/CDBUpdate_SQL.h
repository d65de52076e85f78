// CDBUpdate_SQL: the fifth area updater. A build's SQL work is an embedded
// script resource ("DBU" + version, type CUSTOM, Windows-1252); this area finds
// it, lets the script runner split it into statements, and executes them one
// by one, one progress step each.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "areas/frame/AreaUpdater.h"
#include "scripts/CScriptRunner.h"

namespace dbu {

class CDBUpdate_SQL : public AreaUpdater {
 public:
  CDBUpdate_SQL();

  // Check mode: 1 when the build has a script, else 0. Otherwise loads and
  // splits the script and answers the number of statements. Either way the
  // previous statement list is discarded first.
  std::int32_t plTasksBuild(const std::string& sVersion, bool bCheckOnly);

  // Executes the statements split by the preceding counting call. A failing
  // statement raises 50001; a failing statistics statement is logged as a warning.
  void gUpdateBuild(const std::string& sVersion);

  const std::string& script() const { return msScript; }
  const CScriptRunner* scriptRunner() const { return moScriptRunner.get(); }

 private:
  void onConstructed() override;
  void onDestructed() override;
  // Finds the build's script; keeps its text (as UTF-8) in msScript when withText.
  bool mbLoadResourceData(const std::string& sVersion, bool withText);

  std::string msScript;
  std::unique_ptr<CScriptRunner> moScriptRunner;
};

inline constexpr std::int32_t kScriptStatementFailed = 50001;

}  // namespace dbu
