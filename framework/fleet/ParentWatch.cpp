#include "framework/fleet/ParentWatch.h"

#include <charconv>
#include <cstdlib>
#include <string_view>

#include "platform/Environment.h"
#include "platform/ParentWatch.h"

namespace framework {

void watchFleetParent() {
  const auto value = platform::environmentVariable(kFleetParentVariable);
  if (!value) return;
  const std::string_view text(*value);
  const char* const last = text.data() + text.size();
  long long pid = 0;
  int grace = static_cast<int>(kParentGoneGraceSeconds);
  std::from_chars_result read = std::from_chars(text.data(), last, pid);
  if (read.ec == std::errc() && read.ptr != last && *read.ptr == ':') read = std::from_chars(read.ptr + 1, last, grace);
  const auto [end, ec] = read;
  platform::removeEnvironmentVariable(kFleetParentVariable);
  if (ec != std::errc() || end != last || pid <= 1 || grace < 0) return;
  platform::watchParent(pid, grace);
}

}  // namespace framework
