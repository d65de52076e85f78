// TemporaryFolder: a private temporary folder removed on every way out of
// the program; the platform layer holds it.
#pragma once

#include "platform/TemporaryFolder.h"

namespace framework {

using platform::TemporaryFolder;

}  // namespace framework
