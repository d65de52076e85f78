// AreaUpdater: the skeleton shared by the five area updaters. It binds the
// area to the host's session and its own schema helper, relays their status
// events as evSetStatusbar, writes log entries, and exposes the area's builds
// by name: plTasksBuild<N> (property read: number of tasks) and
// gbUpdateBuild<N> (method with one by-reference Variant: runs the tasks,
// returns False with the error triple in the Variant on failure). A name the
// area lacks raises 438, which the driver reads as "no work for build N".
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "automation/Dispatch.h"
#include "automation/Event.h"
#include "errors/ErrorRoutine.h"
#include "host/DBUPublics.h"
#include "host/DBUSession.h"

namespace dbu {

class AreaUpdater : public automation::Dispatch {
 public:
  ~AreaUpdater() override;

  std::string typeName() const override { return errors_.className(); }
  automation::Variant invoke(std::string_view name, automation::CallKind kind,
                             std::span<automation::Variant> args) override;
  bool hasMember(std::string_view name, automation::CallKind kind) const override {
    return members_.has(name, kind);
  }

  // Binds the session once; a second call, also after fDestructor, does nothing.
  void fConstructor(std::shared_ptr<host::DBUSession> oDBU);
  // Drops the bindings; the area stays constructed.
  void fDestructor();

  bool constructed() const { return mbConstructed; }

  automation::Event<std::int32_t, const automation::Variant&> evSetStatusbar;

 protected:
  explicit AreaUpdater(std::string className);

  using Task = void (AreaUpdater::*)();

  // Registers build N: plTasksBuild<N> answers the number of tasks and
  // gbUpdateBuild<N> runs them in order, one progress step after each.
  template <class Area>
  void addBuild(std::int32_t build, std::initializer_list<void (Area::*)()> tasks) {
    std::vector<Task> list;
    for (auto task : tasks) list.push_back(static_cast<Task>(task));
    registerBuild(build, std::move(list));
  }

  // Runs the tasks of a build; on failure hands the error over in vParam.
  bool gbUpdateBuild(std::int32_t build, automation::Variant& vParam);

  // Detail text of a task: the status prefix followed by the table name.
  void announce(std::string_view table);
  void mWriteLogFile(const std::string& origin, const std::string& message,
                     const std::string& marker);
  // Extends the error in flight with this area's source line and raises it.
  [[noreturn]] void mRaiseError(std::string_view procName, std::string_view extraText = {}) const {
    errors_.raiseCurrent(procName, extraText);
  }
  // The same with the diagnostic of a failed guarded creation appended to the
  // error's description; only inside a catch block.
  [[noreturn]] void raiseWithDiagnostic(std::string_view procName, const std::string& diagnostic,
                                        std::string_view statement) const;

  // The bound session; raises 91 when the area is not bound.
  host::DBUSession& db() const;
  const std::shared_ptr<host::DBUSession>& session() const { return moDBU; }
  host::DBUPublics& publics() const;

  // Hooks for the SQL-script area, which owns a script runner.
  virtual void onConstructed() {}
  virtual void onDestructed() {}

  std::string msStatusPrefix;

 private:
  void registerBuild(std::int32_t build, std::vector<Task> tasks);
  void relay(std::int32_t eEvent, const automation::Variant& vParam) {
    evSetStatusbar.raise(eEvent, vParam);
  }
  void bindSession(std::shared_ptr<host::DBUSession> session);

  struct Build {
    std::int32_t number;
    std::vector<Task> tasks;
  };

  ErrorRoutine errors_;
  std::vector<Build> builds_;
  automation::MemberTable<AreaUpdater> members_;

  bool mbConstructed = false;
  std::shared_ptr<host::DBUSession> moDBU;
  std::vector<automation::Connection> sessionEvents_;
  std::shared_ptr<host::DBUPublics> moDBUPublics;
  automation::Connection publicsEvents_;
};

// Text of the steps all tasks share.
inline constexpr const char* kStatusPrefix = "Aktualisiere Daten - ";

}  // namespace dbu
