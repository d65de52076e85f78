#include "component/CDBUpdate.h"

#include <atomic>
#include <vector>

#include "areas/korg/CDBUpdate_KOrg.h"
#include "areas/rewe/CDBUpdate_Rewe.h"
#include "areas/steuern/CDBUpdate_Steuern.h"
#include "areas/system/CDBUpdate_System.h"
#include "automation/ClassRegistry.h"
#include "automation/Text.h"
#include "errors/ComponentInfo.h"
#include "host/DBUStatusEvent.h"
#include "host/KernServices.h"
#include "host/ProgIds.h"
#include "host/SuiteGlobal.h"
#include "host/UserInterface.h"
#include "areas/sql/CDBUpdate_SQL.h"

namespace dbu {

using automation::CallKind;
using automation::ComError;
using automation::Variant;
using automation::VariantArray;

namespace {

std::atomic<std::int32_t> gLiveObjects{0};

constexpr const char* kLogOrigin = "Datenbankupdate";
constexpr char kSeparator = '/';

// Mid$ with 1-based start: the characters that exist in the range.
std::string mid(const std::string& s, std::size_t start, std::size_t length) {
  if (start - 1 >= s.size()) return {};
  return s.substr(start - 1, length);
}

std::string numericText(const std::string& s) {
  return std::to_string(automation::leadingDigitsValue(s));
}

std::shared_ptr<host::GlobalHelper> globalHelper() {
  return automation::createObjectAs<host::GlobalHelper>(host::progid::kGlobalHelper);
}

// Folder with a final separator. A folder ending in either separator form is kept.
std::string withSeparator(std::string folder) {
  if (folder.empty() || (folder.back() != '/' && folder.back() != '\\')) folder += kSeparator;
  return folder;
}

// Absolute: "/..." here, and the two Windows forms "\\server" and "X:...".
bool isAbsolutePath(const std::string& path) {
  return (!path.empty() && path[0] == '/') || path.starts_with("\\\\") ||
         (path.size() >= 2 && path[1] == ':');
}

// A failing call of the given numbered step reports that step as its line.
template <class Fn>
auto atLine(std::int32_t line, Fn&& fn) {
  try {
    return fn();
  } catch (...) {
    ComError e = ComError::fromCurrentException();
    e.setLine(line);
    throw e;
  }
}

// A member the called object lacks (438) means that object has nothing to add.
template <class Fn>
void unlessMissing(Fn&& fn) {
  try {
    fn();
  } catch (const ComError& e) {
    if (e.number() != automation::errnum::kMemberNotFound) throw;
  }
}

Variant logEntry(const std::string& origin, const std::string& message, const std::string& marker) {
  return Variant(VariantArray{Variant(origin), Variant(message), Variant(marker)});
}

}  // namespace

CDBUpdate::CDBUpdate() : errors_("CDBUpdate", LineNumberPlacement::BeforeNewLine) {
  ++gLiveObjects;
  const std::string& name = componentName();
  mlMajor = static_cast<std::int32_t>(automation::leadingDigitsValue(mid(name, 8, 2)));
  mlMinor = static_cast<std::int32_t>(automation::leadingDigitsValue(mid(name, 10, 2)));
  mlBaseDBVersion = mlMajor * 10000 + mlMinor * 100;
}

CDBUpdate::~CDBUpdate() {
  try {
    releaseHeldObjects(ReleaseOrder::EndOfObject);
  } catch (...) {  // a destructor of a held object must not end the host
  }
  --gLiveObjects;
}

void CDBUpdate::releaseHeldObjects(ReleaseOrder order) {
  // gDestructor lets go of the host's callback first; the end of the object
  // releases it after the areas, just before the plug-in.
  if (order == ReleaseOrder::Destructor) moMMCInterface.reset();
  moDBU.reset();
  moDBUPublics.reset();
  moSystem.reset();
  moRewe.reset();
  moSteuern.reset();
  moKorg.reset();
  moSQL.reset();
  if (order == ReleaseOrder::EndOfObject) moMMCInterface.reset();
  moATDotNet.reset();
}

std::int32_t CDBUpdate::liveObjects() { return gLiveObjects.load(); }

void CDBUpdate::gConstructor(std::shared_ptr<host::StatusCallback> oMMCInterface,
                             std::shared_ptr<host::DBUSession> oDBU) {
  try {
    if (mbConstructed) return;
    moMMCInterface = std::move(oMMCInterface);
    moDBU = std::move(oDBU);
    mbConstructed = true;
  } catch (...) {
    mRaiseError("gConstructor");
  }
}

void CDBUpdate::gDestructor() {
  try {
    releaseHeldObjects(ReleaseOrder::Destructor);
  } catch (...) {
    mRaiseError("gDestructor");
  }
}

std::int32_t CDBUpdate::plTasks(std::int32_t lSourceDBVersion) {
  try {
    if (lSourceDBVersion > releaseLimit()) return 0;
    mGetMaxBuild();
    if (lSourceDBVersion <= mlBaseDBVersion) return mlMaxDBVersion - mlBaseDBVersion;
    if (lSourceDBVersion > mlMaxDBVersion) return 0;
    return mlMaxDBVersion - lSourceDBVersion;
  } catch (...) {
    mRaiseError("plTasks - Property Get");
  }
}

void CDBUpdate::gDBU(std::int32_t lSourceDBVersion, std::int32_t lTargetDBVersion) {
  std::string checkText;
  try {
    if (lSourceDBVersion > releaseLimit()) return;
    setStatusbar(host::dbuStatusDetailInformation, Variant(""));
    mGetMaxBuild();
    if (lSourceDBVersion >= mlMaxDBVersion) return;

    moDBUPublics.reset();
    moDBUPublics.object = automation::createObjectAs<host::DBUPublics>(host::progid::kDBUPublics);
    moDBUPublics.events = moDBUPublics->evSetStatusbar.connect(
        [this](std::int32_t eEvent, const Variant& vParam) { setStatusbar(eEvent, vParam); });
    moDBUPublics->Init(moDBU);

    createAreas();
    for (AreaUpdater* area : areasInConstructionOrder()) area->fConstructor(moDBU);

    createPlugin(checkText);

    for (std::int32_t v = mlBaseDBVersion + 1; v <= mlMaxDBVersion; ++v)
      if (v > lSourceDBVersion) mUpdateBuild(v, lTargetDBVersion);

    moDBUPublics->Release();
    for (AreaUpdater* area : areasInConstructionOrder()) area->fDestructor();
  } catch (...) {
    ComError e = ComError::fromCurrentException();
    e.setDescription(e.description() + checkText);
    errors_.raise(std::move(e), "gDBU");
  }
}

std::string CDBUpdate::msDBVersion(std::int32_t lVersion) {
  const std::string s = std::to_string(lVersion);
  if (s.size() > 5) return mid(s, 1, 2) + "." + mid(s, 3, 2) + "." + numericText(mid(s, 5, 2));
  return mid(s, 1, 1) + "." + mid(s, 2, 2) + "." + numericText(mid(s, 4, 2));
}

std::string CDBUpdate::msGetNGPath() {
  std::string checkText;
  try {
    if (!msNGPath.empty()) return msNGPath;
    checkText = globalHelper()->CheckComponent("srvKern.dll",
                                               "Set oKern = New srvKern.KernToolsClass");
    auto kern = automation::createObjectAs<host::KernToolsClass>(host::progid::kKernTools);
    checkText.clear();
    const std::string dir = dataFolder();
    msNGPath = kern->ReadIni(dir + "daten.ini", "RELATIV", "NGPATH");
    if (msNGPath.empty()) msNGPath = "NG";
    if (!isAbsolutePath(msNGPath)) msNGPath = dataFolder() + msNGPath;
    return msNGPath;
  } catch (...) {
    ComError e = ComError::fromCurrentException();
    e.setDescription(e.description() + checkText);
    errors_.raise(std::move(e), "msGetNGPath");
  }
}

std::string CDBUpdate::dataFolder() {
  const std::string path = moDBU->DataPath();
  // An empty folder would turn into the file system's root.
  if (path.empty())
    throw ComError(automation::errnum::kPathNotFound, componentName(),
                   "Die Datenbanksitzung nennt keinen Datenordner: daten.ini und der NG-Ordner "
                   "k\u00F6nnen nicht bestimmt werden.");
  return withSeparator(path);
}

std::array<AreaUpdater*, 5> CDBUpdate::areasInConstructionOrder() const {
  return {moSystem.object.get(), moRewe.object.get(), moSteuern.object.get(), moKorg.object.get(),
          moSQL.object.get()};
}

std::array<AreaUpdater*, 4> CDBUpdate::areasInRunOrder() const {
  return {moSystem.object.get(), moKorg.object.get(), moSteuern.object.get(), moRewe.object.get()};
}

void CDBUpdate::createAreas() {
  auto place = [this](auto& slot, auto object) {
    slot.reset();
    slot.events = object->evSetStatusbar.connect(
        [this](std::int32_t eEvent, const Variant& vParam) { setStatusbar(eEvent, vParam); });
    slot.object = std::move(object);
  };
  place(moSystem, std::make_shared<CDBUpdate_System>());
  place(moRewe, std::make_shared<CDBUpdate_Rewe>());
  place(moSteuern, std::make_shared<CDBUpdate_Steuern>());
  place(moKorg, std::make_shared<CDBUpdate_KOrg>());
  place(moSQL, std::make_shared<CDBUpdate_SQL>());
}

void CDBUpdate::createPlugin(std::string& checkText) {
  checkText = globalHelper()->CheckComponent("KelvoATDotNet.tlb",
                                             "Set moATDotNet = New KelvoATDotNet.ATPlugin");
  moATDotNet.reset();
  auto plugin = automation::createObject(host::progid::kATPlugin);
  checkText.clear();
  if (auto* events = dynamic_cast<host::ATPluginEvents*>(plugin.get())) {
    moATDotNet.events = events->LogEvent.connect(
        [this](const Variant& sender, const host::PluginEventArgs& e) {
          moATDotNet_LogEvent(sender, e);
        });
    moATDotNet.moreEvents = events->MsgBoxEvent.connect(
        [this](const Variant& sender, const host::PluginEventArgs& e) {
          moATDotNet_MsgBoxEvent(sender, e);
        });
  }
  moATDotNet.object = std::move(plugin);
}

void CDBUpdate::mGetMaxBuild() {
  std::string checkText;
  try {
    if (!moSystem) {
      createAreas();
      createPlugin(checkText);
    }
    // Which builds the component's own parts have work for cannot change while
    // the object lives: they are probed once (the script area first, then the
    // areas; the first with work ends the probing of a build). The plug-in is
    // the host's and is asked on every discovery, for the builds none of them
    // claims, in ascending order as before.
    if (!buildsWithInnerWork_) {
      std::bitset<100> inner;
      for (std::int32_t b = 1; b <= 99; ++b) {
        bool work = mCheckBuildDivision(moSQL.object.get(), b);
        for (AreaUpdater* area : areasInRunOrder())
          if (!work) work = mCheckBuildDivision(area, b);
        inner[static_cast<std::size_t>(b)] = work;
      }
      buildsWithInnerWork_ = inner;
    }
    mlMaxBuild = 0;
    for (std::int32_t b = 1; b <= 99; ++b) {
      if ((*buildsWithInnerWork_)[static_cast<std::size_t>(b)])
        mlMaxBuild = b;
      else
        mCheckBuildDivision(moATDotNet.object.get(), b);
    }
    mlMaxDBVersion = mlBaseDBVersion + mlMaxBuild;
  } catch (...) {
    ComError e = ComError::fromCurrentException();
    e.setDescription(e.description() + checkText);
    errors_.raise(std::move(e), "mGetMaxBuild");
  }
}

bool CDBUpdate::mCheckBuildDivision(automation::Dispatch* oObject, std::int32_t lBuild) {
  try {
    const std::string type = oObject ? oObject->typeName() : "Nothing";
    bool work = false;
    if (automation::iequals(type, "ATPlugin")) {
      work = atLine(kLinePluginTaskCount, [&] {
               return automation::callMethod(*oObject, host::kPluginGetTaskCount,
                                             Variant(mlBaseDBVersion + lBuild))
                   .toLong();
             }) > 0;
    } else if (type == "CDBUpdate_SQL") {
      work = atLine(kLineScriptProbe, [&] {
               return moSQL->plTasksBuild(std::to_string(mlBaseDBVersion + lBuild), true);
             }) > 0;
    } else if (oObject) {
      // Only whether the member can be read matters; its value is not looked at.
      const std::string property = "plTasksBuild" + std::to_string(lBuild);
      if (oObject->hasMember(property, CallKind::PropertyGet)) {
        try {
          automation::getProperty(*oObject, property);
          work = true;
        } catch (...) {
        }
      }
    }
    if (work && mlMaxBuild < lBuild) mlMaxBuild = lBuild;
    return work;
  } catch (...) {
    mRaiseError("mCheckBuildDivision");
  }
}

void CDBUpdate::mUpdateBuild(std::int32_t lVersion, std::int32_t lTargetDBVersion) {
  std::int32_t b = 0;
  const std::string sv = msDBVersion(lVersion);
  try {
    setStatusbar(host::dbuStatusInformation,
                 Variant(automation::replaceAll("Aktualisierung auf Build '%1'", "%1", sv)));
    setStatusbar(host::dbuStatusDetailInformation, Variant(""));
    b = lVersion % 100;

    const std::int32_t lTasks = countTasks(lVersion);
    setStatusbar(host::dbuStatusInitialize, Variant(lTasks));
    if (lTasks > 1) runTasks(lVersion);
    setStatusbar(host::dbuStatusDetailInformation, Variant(""));

    if (lVersion < lTargetDBVersion) recordVersion(lVersion, sv);
    setStatusbar(host::dbuStatusUpdate, Variant(""));
    setStatusbar(host::dbuWriteLogFile,
                 logEntry(kLogOrigin,
                          automation::replaceAll("Datenbankupdate '%1' abgeschlossen", "%1", sv) +
                              " - " + std::to_string(lTasks) + " Aufgabe" + (lTasks == 1 ? "" : "n"),
                          host::kMarkerOk));
  } catch (...) {
    mRaiseError("mUpdateBuild (" + std::to_string(b) + ")");
  }
}

std::int32_t CDBUpdate::countTasks(std::int32_t lVersion) {
  const std::string version = std::to_string(lVersion);
  const std::string property = "plTasksBuild" + std::to_string(lVersion % 100);
  std::int32_t lTasks = 1;  // the build's own step, reported after its version is recorded
  // A sum beyond 32 bits is an overflow (6), as in Basic: wrapped round, a
  // negative total would pass the build over and still record it.
  auto add = [&lTasks](std::int32_t tasks) {
    if (__builtin_add_overflow(lTasks, tasks, &lTasks))
      throw ComError::standard(automation::errnum::kOverflow);
  };
  for (AreaUpdater* area : areasInRunOrder())
    if (area->hasMember(property, CallKind::PropertyGet))
      unlessMissing([&] { add(automation::getProperty(*area, property).toLong()); });
  add(moSQL->plTasksBuild(version, false));
  unlessMissing([&] {
    // A negative answer must not cancel the build's own tasks.
    const std::int32_t pluginTasks =
        automation::callMethod(*moATDotNet.object, host::kPluginGetTaskCount, Variant(version))
            .toLong();
    if (pluginTasks > 0) add(pluginTasks);
  });
  return lTasks;
}

void CDBUpdate::runTasks(std::int32_t lVersion) {
  const std::string version = std::to_string(lVersion);
  const std::string method = "gbUpdateBuild" + std::to_string(lVersion % 100);
  for (AreaUpdater* area : areasInRunOrder()) mCallByName(*area, method);
  moSQL->gUpdateBuild(version);
  auto text = automation::createObjectAs<host::GlobalText>(host::progid::kGlobalText);
  std::vector<Variant> args{Variant(version),
                            Variant(text->GetText(1001, {})),
                            Variant(moDBU->DataPath()),
                            Variant(msGetNGPath()),
                            Variant(moDBU->ConnectionInfo()),
                            Variant::integer(0)};
  // Only the plug-in's own lack of DBUpdateRun is passed over; a 438 from
  // gathering the arguments is a failure like any other.
  unlessMissing([&] { moATDotNet->invoke(host::kPluginRun, CallKind::Method, args); });
}

void CDBUpdate::recordVersion(std::int32_t lVersion, const std::string& sv) {
  moDBUPublics->SetBuildVersion(lVersion, sv);
  if (globalHelper()->InstallationType() != 1) moDBU->WriteVersion(sv, "2x3");
}

void CDBUpdate::mCallByName(automation::Dispatch& oObject, const std::string& sProcName) {
  try {
    // An area without work for the build has no such member; 438 stays the rule
    // for objects that cannot tell in advance.
    if (!oObject.hasMember(sProcName, CallKind::Method)) return;
    std::vector<Variant> args(1);
    Variant result;
    try {
      result = oObject.invoke(sProcName, CallKind::Method, args);
    } catch (const ComError& e) {
      if (e.number() == automation::errnum::kMemberNotFound) return;  // no work in this area
      throw;
    }
    if (!result.toBool()) {
      // The error the area handed back, whatever its number.
      const VariantArray& handedBack = args[0].array();
      throw ComError(handedBack.at(0).toLong(), handedBack.at(1).toString(),
                     handedBack.at(2).toString());
    }
  } catch (...) {
    mRaiseError("mCallByName (" + sProcName + ")");
  }
}

void CDBUpdate::setStatusbar(std::int32_t eEvent, const Variant& vParam) {
  if (!moMMCInterface) throw ComError::standard(automation::errnum::kObjectNotSet);
  moMMCInterface->SetStatusbar(eEvent, Variant(vParam));
}

void CDBUpdate::moATDotNet_LogEvent(const Variant&, const host::PluginEventArgs& e) {
  const std::int32_t kind = e.Kind();
  const std::string text = e.Text();
  switch (kind) {
    case host::kPluginLogEntry: setStatusbar(host::dbuWriteLogFile, logEntry(kLogOrigin, text, "")); break;
    case host::kPluginLogInformation:
    case host::kPluginLogNote:
      setStatusbar(host::dbuWriteLogFile, logEntry(kLogOrigin, text, host::kMarkerInformation));
      break;
    case host::kPluginStatusText: setStatusbar(host::dbuStatusInformation, Variant(text)); break;
    case host::kPluginDetailText: setStatusbar(host::dbuStatusDetailInformation, Variant(text)); break;
    case host::kPluginStep: setStatusbar(host::dbuStatusUpdate, Variant()); break;
    default: setStatusbar(host::dbuWriteLogFile, Variant(text)); break;
  }
}

void CDBUpdate::moATDotNet_MsgBoxEvent(const Variant&, const host::PluginEventArgs& e) {
  const std::string text = e.Text();
  auto ui = automation::createObjectAs<host::UserInterface>(host::progid::kUserInterface);
  switch (e.Kind()) {
    case host::kPluginMessageError:
      ui->MsgBox(text, host::vbOKOnly | host::vbCritical, std::string("Fehler"));
      break;
    case host::kPluginMessageWarning:
      ui->MsgBox(text, host::vbOKOnly | host::vbExclamation, std::string("Warnung"));
      break;
    default: ui->MsgBox(text, host::vbOKOnly | host::vbInformation, std::nullopt); break;
  }
}

}  // namespace dbu
