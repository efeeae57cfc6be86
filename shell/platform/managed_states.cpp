// Stopping on a programming error of the managed states.
#include "shell/platform/managed_states.h"

#include <cstdio>
#include <cstdlib>

namespace gearloom {

void stop_on_programming_error(const char* what) {
  std::fprintf(stderr, "Gearloom: %s\n", what);
  std::abort();
}

}  // namespace gearloom
