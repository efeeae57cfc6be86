// Starting the process again with glibc's huge-page tunable set.
#include "shell/platform/huge_page_malloc.h"

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <string_view>

namespace gearloom {
namespace {

// Adds the huge-page entry to the environment and executes the running program again; the fresh
// process finds the entry by name and returns early, which ends the cycle after one restart.
constexpr std::string_view kVariable = "GLIBC_TUNABLES";
constexpr std::string_view kTunable = "glibc.malloc.hugetlb";
constexpr std::string_view kSetting = "glibc.malloc.hugetlb=1";

std::string with_setting(const char* tunables) {
  if (tunables == nullptr || *tunables == '\0') return std::string(kSetting);
  // A colon separates tunables, so "a=1" becomes "a=1:glibc.malloc.hugetlb=1" and earlier entries
  // stay in force.
  return std::string(tunables) + ":" + std::string(kSetting);
}

}  // namespace

void restart_with_huge_page_malloc(char** argv) {
  const std::string variable(kVariable);
  const char* tunables = std::getenv(variable.c_str());
  if (tunables != nullptr && std::string_view(tunables).find(kTunable) != std::string_view::npos) {
    return;
  }
  // Copied before setenv, because the pointer from getenv may no longer be valid once the variable
  // changes.
  const std::string previous = tunables == nullptr ? std::string() : std::string(tunables);
  const bool had_tunables = tunables != nullptr;
  if (setenv(variable.c_str(), with_setting(tunables).c_str(), 1) != 0) return;
  execv("/proc/self/exe", argv);
  // Still here: the restart failed; run on as started.
  if (had_tunables) {
    setenv(variable.c_str(), previous.c_str(), 1);
  } else {
    unsetenv(variable.c_str());
  }
}

}  // namespace gearloom
