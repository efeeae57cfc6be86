// The system's message and the number.
#include "shell/files/os_error.h"

#include <system_error>

#include "engine/core/fmt.h"

namespace gearloom {

std::string os_error_text(int error) {
  return std::system_category().message(error) + " (os error " + fmt_int(error) + ")";
}

}  // namespace gearloom
