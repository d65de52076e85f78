#include "suite/SuiteRegistration.h"

#include "automation/Text.h"
#include "host/ProgIds.h"
#include "host/PropertyBag.h"
#include "platform/PathText.h"
#include "suite/DefaultPlugin.h"
#include "suite/FileSystemService.h"
#include "suite/GlobalHelperImpl.h"
#include "suite/GlobalTextImpl.h"
#include "suite/KernError.h"
#include "suite/KernOffice.h"
#include "suite/KernTools.h"
#include "suite/MessageBoxService.h"
#include "suite/PropertyBag.h"
#include "suite/SchemaHelper.h"

namespace suite {

SuiteRegistration& SuiteRegistration::operator=(SuiteRegistration&& other) noexcept {
  if (this != &other) {
    reset();
    ids_ = std::move(other.ids_);
    guards_ = std::move(other.guards_);
    implementations_ = std::move(other.implementations_);
  }
  return *this;
}

SuiteRegistration::~SuiteRegistration() { reset(); }

void SuiteRegistration::reset() {
  while (!guards_.empty()) guards_.pop_back();
  ids_.clear();
  implementations_.clear();
}

std::vector<std::string> SuiteRegistration::progIds() const { return ids_; }

void SuiteRegistration::add(std::string progId, automation::ClassRegistry::Factory factory) {
  guards_.push_back(
      std::make_unique<automation::ScopedClassRegistration>(progId, std::move(factory)));
  ids_.push_back(std::move(progId));
}

namespace {

struct Role {
  const char* progId;
  const char* role;
  const char* builtIn;
  bool decisive;
};

// What each object decides, and the built-in class that serves it.
const Role kRoles[] = {
    {host::progid::kPropBag, "property-string format", "PropertyBag: PB1;<name>:<type>=<value>;...", true},
    {host::progid::kDBUPublics, "default property strings of new templates, register lookup",
     "SchemaHelper: register defaults (Register.Reg_DefaultProps) with the template's properties on top, "
     "written by the property bag; annual-file parent from Register.Reg_ParentId",
     true},
    {host::progid::kKernOffice, "document-folder layout", "KernOffice", true},
    {host::progid::kGlobalHelper, "installation type, component check", "GlobalHelperImpl", false},
    {host::progid::kGlobalText, "texts", "GlobalTextImpl", false},
    {host::progid::kUserInterface, "message boxes", "MessageBoxService", false},
    {host::progid::kFileSystem, "file search below the documents folder", "FileSystemService", false},
    {host::progid::kATPlugin, "plug-in", "DefaultPlugin", false},
    {host::progid::kKernTools, "daten.ini, GUIDs", "KernTools", false},
    {host::progid::kKernError, "problem report", "KernError", false},
};

const Role& roleOf(std::string_view progId) {
  for (const auto& r : kRoles)
    if (automation::iequals(r.progId, progId)) return r;
  static const Role none{"", "", "", false};
  return none;
}

std::string layoutText(const SuiteConfig& config) {
  if (!config.documentsLayout.empty()) return config.documentsLayout.text();
  if (!config.documentsRoot.empty())
    return DocumentFolderLayout::below(platform::utf8Text(config.documentsRoot)).text();
  return "none set up";
}

}  // namespace

SuiteRegistration registerSuiteClasses(SuiteConfig config, std::shared_ptr<CallLog> log,
                                       const automation::ServerRegistry* installation) {
  auto shared = std::make_shared<const SuiteConfig>(std::move(config));
  std::vector<automation::ServerEntry> replacements;
  if (installation)
    for (auto& entry : installation->entries())
      if (*roleOf(entry.progId).progId) replacements.push_back(std::move(entry));
  auto replacement = [&](std::string_view progId) -> const automation::ServerEntry* {
    for (const auto& entry : replacements)
      if (automation::iequals(entry.progId, progId)) return &entry;
    return nullptr;
  };

  SuiteRegistration registration;
  auto add = [&](const char* progId, automation::ClassRegistry::Factory builtIn) {
    const Role& role = roleOf(progId);
    Implementation what{progId, role.role, true, role.builtIn, role.decisive};
    if (const auto* entry = replacement(progId)) {
      what.builtIn = false;
      what.detail = entry->library + " (" + (entry->clsid.empty() ? "" : entry->clsid + ", ") +
                    "server registry " + installation->path().string() + ")";
      registration.add(progId, [entry = *entry] { return automation::createFromServer(entry); });
    } else {
      if (automation::iequals(progId, host::progid::kKernOffice))
        what.detail += ": " + layoutText(*shared);
      registration.add(progId, std::move(builtIn));
    }
    registration.implementations_.push_back(std::move(what));
  };

  namespace progid = host::progid;
  // A replaced property bag writes the default property strings too.
  SchemaHelper::PropertyBags bags;
  if (replacement(progid::kPropBag))
    bags = [] { return automation::createObjectAs<host::PrCPropBagClass>(progid::kPropBag); };
  add(progid::kPropBag, [log] { return std::make_shared<PropertyBag>(log); });
  add(progid::kDBUPublics, [log, bags] { return std::make_shared<SchemaHelper>(log, bags); });
  add(progid::kKernOffice, [shared, log] { return std::make_shared<KernOffice>(shared, log); });
  add(progid::kGlobalHelper, [shared, log] { return std::make_shared<GlobalHelperImpl>(shared, log); });
  add(progid::kGlobalText, [shared, log] { return std::make_shared<GlobalTextImpl>(shared, log); });
  add(progid::kUserInterface, [shared, log] { return std::make_shared<MessageBoxService>(shared, log); });
  // The listed document files are indexed once for every file system object.
  add(progid::kFileSystem, [shared, log, listing = FileSystemService::listingOf(shared.get())] {
    return std::make_shared<FileSystemService>(shared, log, listing);
  });
  add(progid::kATPlugin, [shared, log] { return std::make_shared<DefaultPlugin>(shared, log); });
  add(progid::kKernTools, [shared, log] { return std::make_shared<KernTools>(log, shared); });
  add(progid::kKernError, [shared, log] { return std::make_shared<KernError>(shared, log); });
  return registration;
}

}  // namespace suite
