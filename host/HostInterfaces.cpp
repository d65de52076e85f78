// Out-of-line destructors anchor each interface's type information in this
// library, so that interface casts work across module boundaries.
#include "host/ATPlugin.h"
#include "host/DBUPublics.h"
#include "host/DBUSession.h"
#include "host/FileSystem.h"
#include "host/IDBUpdate.h"
#include "host/KernServices.h"
#include "host/PropertyBag.h"
#include "host/StatusCallback.h"
#include "host/SuiteGlobal.h"
#include "host/UserInterface.h"

namespace host {

StatusCallback::~StatusCallback() = default;
DBUSession::~DBUSession() = default;
DBUPublics::~DBUPublics() = default;
GlobalHelper::~GlobalHelper() = default;
GlobalText::~GlobalText() = default;
KernToolsClass::~KernToolsClass() = default;
KernOfficeClass::~KernOfficeClass() = default;
PrCPropBagClass::~PrCPropBagClass() = default;
PluginEventArgs::~PluginEventArgs() = default;
ATPluginEvents::~ATPluginEvents() = default;
UserInterface::~UserInterface() = default;
FileSystem::~FileSystem() = default;
IDBUpdate::~IDBUpdate() = default;

}  // namespace host
