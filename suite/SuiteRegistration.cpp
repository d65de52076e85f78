#include "suite/SuiteRegistration.h"

#include "host/ProgIds.h"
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
  }
  return *this;
}

SuiteRegistration::~SuiteRegistration() { reset(); }

void SuiteRegistration::reset() {
  while (!guards_.empty()) guards_.pop_back();
  ids_.clear();
}

std::vector<std::string> SuiteRegistration::progIds() const { return ids_; }

void SuiteRegistration::add(std::string progId, automation::ClassRegistry::Factory factory) {
  guards_.push_back(
      std::make_unique<automation::ScopedClassRegistration>(progId, std::move(factory)));
  ids_.push_back(std::move(progId));
}

SuiteRegistration registerSuiteClasses(SuiteConfig config, std::shared_ptr<CallLog> log) {
  auto shared = std::make_shared<const SuiteConfig>(std::move(config));
  SuiteRegistration registration;
  namespace progid = host::progid;
  registration.add(progid::kDBUPublics, [log] { return std::make_shared<SchemaHelper>(log); });
  registration.add(progid::kPropBag, [log] { return std::make_shared<PropertyBag>(log); });
  registration.add(progid::kGlobalHelper,
                   [shared, log] { return std::make_shared<GlobalHelperImpl>(shared, log); });
  registration.add(progid::kGlobalText,
                   [shared, log] { return std::make_shared<GlobalTextImpl>(shared, log); });
  registration.add(progid::kUserInterface,
                   [shared, log] { return std::make_shared<MessageBoxService>(shared, log); });
  // The listed document files are indexed once for every file system object.
  registration.add(progid::kFileSystem,
                   [shared, log, listing = FileSystemService::listingOf(shared.get())] {
                     return std::make_shared<FileSystemService>(shared, log, listing);
                   });
  registration.add(progid::kATPlugin,
                   [shared, log] { return std::make_shared<DefaultPlugin>(shared, log); });
  registration.add(progid::kKernTools,
                   [shared, log] { return std::make_shared<KernTools>(log, shared); });
  registration.add(progid::kKernOffice,
                   [shared, log] { return std::make_shared<KernOffice>(shared, log); });
  registration.add(progid::kKernError,
                   [shared, log] { return std::make_shared<KernError>(shared, log); });
  return registration;
}

}  // namespace suite
