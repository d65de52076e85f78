// ScopedEnv: sets an environment variable for one scope and restores what was
// there before (value or absence), also when an assertion ends the test early.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

namespace testsupport {

class ScopedEnv {
 public:
  ScopedEnv(std::string name, const std::string& value) : name_(std::move(name)) {
    if (const char* old = std::getenv(name_.c_str())) previous_ = old;
    put(name_, value.c_str());
  }
  ~ScopedEnv() { put(name_, previous_ ? previous_->c_str() : nullptr); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  // A null value removes the variable.
  static void put(const std::string& name, const char* value) {
#ifdef _WIN32
    ::_putenv_s(name.c_str(), value ? value : "");  // "" removes it on Windows
#else
    if (value)
      ::setenv(name.c_str(), value, 1);
    else
      ::unsetenv(name.c_str());
#endif
  }

  std::string name_;
  std::optional<std::string> previous_;
};

}  // namespace testsupport
