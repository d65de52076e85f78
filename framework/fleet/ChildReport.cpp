#include "framework/fleet/ChildReport.h"

#include <fcntl.h>
#include <unistd.h>

#include <charconv>
#include <cstdlib>

namespace framework {

namespace {

int gReport = -1;

// The OS calls, one each.
bool makeUnwaitedAndPrivate(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0 && ::fcntl(fd, F_SETFD, FD_CLOEXEC) == 0;
}

void writeWhole(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

void openChildReport() {
  const char* value = std::getenv(kFleetReportVariable);
  if (!value) return;
  const std::string_view text(value);
  int fd = -1;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), fd);
  ::unsetenv(kFleetReportVariable);
  if (ec == std::errc() && end == text.data() + text.size() && fd > 2 && makeUnwaitedAndPrivate(fd)) gReport = fd;
}

void reportToParent(std::string_view kind, std::string_view line) {
  if (gReport < 0) return;
  // The first line of a text; its continuation lines tell the parent nothing more.
  line = line.substr(0, line.find('\n') == std::string_view::npos ? line.size() : line.find('\n') + 1);
  const auto tab = line.find('\t');
  const std::string_view text = tab == std::string_view::npos ? line : line.substr(line.find('\t', tab + 1) + 1);
  const bool wanted = kind == "status" || kind == "failure" || kind == "end" || kind == "outputs" ||
                      (kind == "header" && text.starts_with("update: from "));
  if (!wanted) return;
  // Short enough that one write is one line, whole, in the pipe.
  std::string shortened(line.substr(0, 4000));
  if (shortened.empty() || shortened.back() != '\n') shortened += '\n';
  writeWhole(gReport, shortened);
}

}  // namespace framework
