#include "areas/frame/TaskSupport.h"

#include "automation/ClassRegistry.h"
#include "host/ProgIds.h"
#include "host/SuiteGlobal.h"

namespace dbu {

std::shared_ptr<host::GlobalHelper> globalHelper() {
  return automation::createObjectAs<host::GlobalHelper>(host::progid::kGlobalHelper);
}

std::int32_t installationType() { return globalHelper()->InstallationType(); }

}  // namespace dbu
