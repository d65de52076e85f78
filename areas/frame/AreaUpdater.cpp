#include "areas/frame/AreaUpdater.h"

#include "automation/ClassRegistry.h"
#include "host/DBUStatusEvent.h"
#include "host/ProgIds.h"

namespace dbu {

using automation::CallKind;
using automation::ComError;
using automation::Variant;
using automation::VariantArray;

AreaUpdater::AreaUpdater(std::string className) : errors_(std::move(className)) {}

AreaUpdater::~AreaUpdater() = default;

Variant AreaUpdater::invoke(std::string_view name, CallKind kind, std::span<Variant> args) {
  return members_.invoke(*this, name, kind, args);
}

void AreaUpdater::raiseWithDiagnostic(std::string_view procName, const std::string& diagnostic,
                                      std::string_view statement) const {
  try {
    ComError e = ComError::fromCurrentException();
    e.setDescription(e.description() + diagnostic);
    throw e;
  } catch (...) {
    mRaiseError(procName, statement);
  }
}

void AreaUpdater::registerBuild(std::int32_t build, std::vector<Task> tasks) {
  const auto count = static_cast<std::int32_t>(tasks.size());
  builds_.push_back(Build{build, std::move(tasks)});
  const std::string n = std::to_string(build);
  members_.property("plTasksBuild" + n, [count](AreaUpdater&, std::span<Variant> args) {
    automation::requireArgumentCount(args, 0);
    return Variant(count);
  });
  members_.method("gbUpdateBuild" + n, [build](AreaUpdater& self, std::span<Variant> args) {
    automation::requireArgumentCount(args, 1);
    return Variant::boolean(self.gbUpdateBuild(build, args[0]));
  });
}

bool AreaUpdater::gbUpdateBuild(std::int32_t build, Variant& vParam) {
  const Build* entry = nullptr;
  for (const auto& b : builds_)
    if (b.number == build) entry = &b;
  if (!entry || entry->tasks.empty()) return true;  // nothing to do, no prefix, no event
  try {
    msStatusPrefix = kStatusPrefix;
    for (Task task : entry->tasks) {
      (this->*task)();
      evSetStatusbar.raise(host::dbuStatusUpdate, Variant());
    }
    return true;
  } catch (...) {
    // The task has chained its own source line; this member adds none.
    ComError e = ComError::fromCurrentException();
    vParam = VariantArray{Variant(e.number()), Variant(e.source()), Variant(e.description())};
    return false;
  }
}

void AreaUpdater::bindSession(std::shared_ptr<host::DBUSession> session) {
  sessionEvents_.clear();
  moDBU = std::move(session);
  if (!moDBU) return;
  sessionEvents_.push_back(moDBU->StatusInitialize.connect(
      [this](std::int32_t max) { relay(host::dbuStatusInitialize, Variant(max)); }));
  sessionEvents_.push_back(
      moDBU->StatusUpdate.connect([this] { relay(host::dbuStatusUpdate, Variant()); }));
  sessionEvents_.push_back(moDBU->StatusInformation.connect(
      [this](const std::string& text) { relay(host::dbuStatusInformation, Variant(text)); }));
  sessionEvents_.push_back(moDBU->StatusDetailInformation.connect([this](const std::string& text) {
    relay(host::dbuStatusDetailInformation, Variant(text));
  }));
}

void AreaUpdater::fConstructor(std::shared_ptr<host::DBUSession> oDBU) {
  try {
    if (mbConstructed) return;
    bindSession(std::move(oDBU));
    moDBUPublics = automation::createObjectAs<host::DBUPublics>(host::progid::kDBUPublics);
    publicsEvents_ = moDBUPublics->evSetStatusbar.connect(
        [this](std::int32_t eEvent, const Variant& vParam) { relay(eEvent, vParam); });
    moDBUPublics->Init(moDBU);
    onConstructed();
    mbConstructed = true;
  } catch (...) {
    mRaiseError("fConstructor");
  }
}

void AreaUpdater::fDestructor() {
  try {
    bindSession(nullptr);
    publicsEvents_.reset();
    moDBUPublics.reset();
    onDestructed();
  } catch (...) {
    mRaiseError("fDestructor");
  }
}

void AreaUpdater::announce(std::string_view table) {
  evSetStatusbar.raise(host::dbuStatusDetailInformation, Variant(msStatusPrefix + std::string(table)));
}

void AreaUpdater::mWriteLogFile(const std::string& origin, const std::string& message,
                                const std::string& marker) {
  try {
    // The error module's Kern_gSaveError would keep nothing here: no error is
    // pending while a task writes a log entry.
    evSetStatusbar.raise(host::dbuWriteLogFile,
                         Variant(VariantArray{Variant(origin), Variant(message), Variant(marker)}));
  } catch (...) {
    mRaiseError("mWriteLogFile");
  }
}

host::DBUSession& AreaUpdater::db() const {
  if (!moDBU) throw ComError::standard(automation::errnum::kObjectNotSet);
  return *moDBU;
}

host::DBUPublics& AreaUpdater::publics() const {
  if (!moDBUPublics) throw ComError::standard(automation::errnum::kObjectNotSet);
  return *moDBUPublics;
}

}  // namespace dbu
