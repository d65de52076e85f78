/*
 * Reads and writes environment variables as UTF-8 through the wide Windows calls, keeping the
 * process's block and the C runtime's copy in step. takeSecretVariable reads a variable once and
 * removes it from both. Also gives the program's arguments, the account and host names, and the
 * process id.
 */
#include "platform/Environment.h"

#include <windows.h>
#include <shellapi.h>

#include "platform/windows/WideText.h"

namespace platform {

using windows::narrow;
using windows::wide;

std::optional<std::string> environmentVariable(const std::string& name) {
  const std::wstring key = wide(name);
  DWORD size = ::GetEnvironmentVariableW(key.c_str(), nullptr, 0);
  // Zero means failure: an absent variable gives none, any other error an empty string.
  if (size == 0) return ::GetLastError() == ERROR_ENVVAR_NOT_FOUND ? std::nullopt : std::optional<std::string>("");
  std::wstring value(size, L'\0');
  // The first call counts the terminating null, the second returns the length without it: "abc"
  // gives 4, then 3, and resize drops the null.
  size = ::GetEnvironmentVariableW(key.c_str(), value.data(), size);
  value.resize(size);
  return narrow(value);
}

// Both the process's and the C runtime's copy, which getenv reads.
void setEnvironmentVariable(const std::string& name, const std::string& value) {
  ::SetEnvironmentVariableW(wide(name).c_str(), wide(value).c_str());
  ::_wputenv_s(wide(name).c_str(), wide(value).c_str());
}

void removeEnvironmentVariable(const std::string& name) {
  ::SetEnvironmentVariableW(wide(name).c_str(), nullptr);
  ::_wputenv_s(wide(name).c_str(), L"");
}

std::vector<std::string> environmentEntries() {
  std::vector<std::string> entries;
  wchar_t* block = ::GetEnvironmentStringsW();
  if (!block) return entries;
  // The block is a run of null-terminated strings ended by an empty one.
  for (const wchar_t* e = block; *e; e += std::wcslen(e) + 1)
    if (*e != L'=') entries.push_back(narrow(e));  // "=C:=C:\..." are the drives' current folders
  ::FreeEnvironmentStringsW(block);
  return entries;
}

// The process's block frees the text it held; the C runtime's copy is overwritten first.
std::optional<std::string> takeSecretVariable(const std::string& name) {
  // Read from the process's block before either copy is cleared.
  auto value = environmentVariable(name);
  if (!value) return std::nullopt;
  const std::wstring key = wide(name);
  if (wchar_t* copy = ::_wgetenv(key.c_str())) std::fill(copy, copy + std::wcslen(copy), L'\0');
  removeEnvironmentVariable(name);
  return value;
}

std::vector<std::string> programArguments(int argc, char** argv) {
  int n = 0;
  wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &n);
  // Falls back to main's argv, whose text is not converted.
  if (!wide) return {argv, argv + argc};
  std::vector<std::string> arguments;
  for (int i = 0; i < n; ++i) arguments.push_back(narrow(wide[i]));
  ::LocalFree(wide);
  return arguments;
}

std::string accountName() {
  wchar_t name[256];
  DWORD size = 256;
  // On success size counts the terminating null: "ann" gives 4, so 1 is an empty name and size - 1
  // drops the null.
  if (!::GetUserNameW(name, &size) || size <= 1) return "(no name)";
  const std::string user = narrow(std::wstring_view(name, size - 1));
  if (auto domain = environmentVariable("USERDOMAIN"); domain && !domain->empty()) return *domain + "\\" + user;
  return user;
}

std::string hostName() {
  wchar_t name[MAX_COMPUTERNAME_LENGTH + 1];
  DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
  // Here size comes back without the null.
  if (!::GetComputerNameW(name, &size) || size == 0) return "(unknown)";
  return narrow(std::wstring_view(name, size));
}

long long processId() { return ::GetCurrentProcessId(); }

}  // namespace platform
