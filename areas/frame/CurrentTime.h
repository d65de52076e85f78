// The current local date and time as the areas stamp rows with it (Basic's
// Now). Tests fix it so that their transcripts read the same on every run.
#pragma once

#include <optional>

#include "automation/Variant.h"

namespace dbu {

// A Date Variant, to the second.
automation::Variant currentDateTime();

// Fixes the answer of currentDateTime; nullopt restores the clock.
void setCurrentDateTimeForTesting(std::optional<automation::DateParts> fixed);

}  // namespace dbu
