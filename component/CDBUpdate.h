// CDBUpdate: the update component's one creatable class. The host calls
// gConstructor (status callback and session), plTasks (how many builds an
// update from a version runs), gDBU (run them) and gDestructor. The class
// finds the newest build at run time by asking its five area updaters, the
// embedded scripts and the plug-in which builds they have work for, and runs
// every build above the database's version through them in ascending order.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "automation/Dispatch.h"
#include "automation/Event.h"
#include "errors/ErrorRoutine.h"
#include "host/ATPlugin.h"
#include "host/DBUPublics.h"
#include "host/DBUSession.h"
#include "host/IDBUpdate.h"
#include "host/StatusCallback.h"

namespace dbu {

class AreaUpdater;
class CDBUpdate_KOrg;
class CDBUpdate_Rewe;
class CDBUpdate_SQL;
class CDBUpdate_Steuern;
class CDBUpdate_System;

class CDBUpdate : public host::IDBUpdate {
 public:
  CDBUpdate();
  ~CDBUpdate() override;

  std::string typeName() const override { return "CDBUpdate"; }

  void gConstructor(std::shared_ptr<host::StatusCallback> oMMCInterface,
                    std::shared_ptr<host::DBUSession> oDBU) override;
  void gDestructor() override;
  std::int32_t plTasks(std::int32_t lSourceDBVersion) override;
  void gDBU(std::int32_t lSourceDBVersion, std::int32_t lTargetDBVersion) override;

  // Display text of a version number: 260201 gives "26.02.1".
  static std::string msDBVersion(std::int32_t lVersion);

  // Number of CDBUpdate objects alive in this module.
  static std::int32_t liveObjects();

 private:
  friend class CDBUpdateProbe;  // tests look at the version model and the NG folder

  std::string msGetNGPath();
  // Which builds exist does not depend on the database's version: no argument.
  void mGetMaxBuild();
  // Raises mlMaxBuild to lBuild when oObject has work for it; says whether it has.
  bool mCheckBuildDivision(automation::Dispatch* oObject, std::int32_t lBuild);
  void mUpdateBuild(std::int32_t lVersion, std::int32_t lTargetDBVersion);
  void mCallByName(automation::Dispatch& oObject, const std::string& sProcName);

  // The session's data folder with a final separator; raises 76 when it is empty.
  std::string dataFolder();
  // The three parts of mUpdateBuild: the build's task count, its work, and
  // the record of its version.
  std::int32_t countTasks(std::int32_t lVersion);
  void runTasks(std::int32_t lVersion);
  void recordVersion(std::int32_t lVersion, const std::string& sv);

  // The area updaters as one set in two orders. They are created, constructed
  // and destructed in the order the class declares them; builds are probed,
  // counted and run with the general data first and office organisation
  // before taxes and accounting (the script area apart, after them), the
  // order the tasks of a build rely on.
  std::array<AreaUpdater*, 5> areasInConstructionOrder() const;
  std::array<AreaUpdater*, 4> areasInRunOrder() const;

  void createAreas();
  void createPlugin(std::string& checkText);
  void setStatusbar(std::int32_t eEvent, const automation::Variant& vParam);

  // gDestructor and the end of the object release the same objects; only
  // where the host's status callback goes differs.
  enum class ReleaseOrder { Destructor, EndOfObject };
  void releaseHeldObjects(ReleaseOrder order);

  void moATDotNet_LogEvent(const automation::Variant& sender, const host::PluginEventArgs& e);
  void moATDotNet_MsgBoxEvent(const automation::Variant& sender, const host::PluginEventArgs& e);

  std::int32_t releaseLimit() const { return mlBaseDBVersion + 99; }

  // The numbered steps of mCheckBuildDivision that a failure reports in the
  // chain as " (Zeile n)": asking the plug-in, and probing the script area.
  static constexpr std::int32_t kLinePluginTaskCount = 30;
  static constexpr std::int32_t kLineScriptProbe = 110;
  [[noreturn]] void mRaiseError(std::string_view procName, std::string_view extraText = {}) const {
    errors_.raiseCurrent(procName, extraText);
  }

  ErrorRoutine errors_;

  bool mbConstructed = false;
  std::shared_ptr<host::DBUSession> moDBU;
  std::shared_ptr<host::StatusCallback> moMMCInterface;
  std::string msNGPath;
  std::int32_t mlMajor = 0;
  std::int32_t mlMinor = 0;
  std::int32_t mlMaxBuild = 0;
  std::int32_t mlMaxDBVersion = 0;
  std::int32_t mlBaseDBVersion = 0;

  // Builds the script area or an area has work for, once probed (index: build).
  std::optional<std::bitset<100>> buildsWithInnerWork_;

  // Objects whose events this class receives; each connection lives beside its object.
  template <class T>
  struct Held {
    std::shared_ptr<T> object;
    automation::Connection events;
    automation::Connection moreEvents;
    explicit operator bool() const { return static_cast<bool>(object); }
    T* operator->() const { return object.get(); }
    void reset() {
      events.reset();
      moreEvents.reset();
      object.reset();
    }
  };
  Held<host::DBUPublics> moDBUPublics;
  Held<CDBUpdate_System> moSystem;
  Held<CDBUpdate_Rewe> moRewe;
  Held<CDBUpdate_Steuern> moSteuern;
  Held<CDBUpdate_KOrg> moKorg;
  Held<CDBUpdate_SQL> moSQL;
  Held<automation::Dispatch> moATDotNet;
};

}  // namespace dbu
