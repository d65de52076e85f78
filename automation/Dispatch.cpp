/*
 * Default behaviour of Dispatch: an object with no members, whose invoke raises 438 while
 * hasMember answers true so that callers still go through invoke. callByName and
 * requireArgumentCount keep no state.
 */
#include "automation/Dispatch.h"

namespace automation {

Dispatch::~Dispatch() = default;

Variant Dispatch::invoke(std::string_view, CallKind, std::span<Variant>) {
  throw ComError::standard(errnum::kMemberNotFound);
}

bool Dispatch::hasMember(std::string_view, CallKind) const { return true; }

Variant callByName(Dispatch& object, std::string_view name, CallKind kind,
                   std::span<Variant> args) {
  return object.invoke(name, kind, args);
}

void requireArgumentCount(std::span<Variant> args, std::size_t expected) {
  if (args.size() != expected) throw ComError::standard(errnum::kWrongArgumentCount);
}

}  // namespace automation
