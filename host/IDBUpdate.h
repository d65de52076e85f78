// IDBUpdate: the interface through which the host update framework drives an
// update component. Calling order: gConstructor, plTasks, gDBU, gDestructor.
#pragma once

#include <cstdint>
#include <memory>

#include "automation/Dispatch.h"

namespace host {

class DBUSession;
class StatusCallback;

// Interface id fixed by the host.
inline constexpr const char* kIID_IDBUpdate = "{5C1E7A40-2B6D-4F1A-9E3C-7D2A0B8F4E61}";

class IDBUpdate : public automation::Dispatch {
 public:
  ~IDBUpdate() override;
  virtual void gConstructor(std::shared_ptr<StatusCallback> oMMCInterface,
                            std::shared_ptr<DBUSession> oDBU) = 0;
  virtual void gDestructor() = 0;
  // Number of builds an update from this version runs.
  virtual std::int32_t plTasks(std::int32_t lSourceDBVersion) = 0;
  virtual void gDBU(std::int32_t lSourceDBVersion, std::int32_t lTargetDBVersion) = 0;
};

}  // namespace host
