// The operating system's words for an error number.
#pragma once

#include <string>

namespace gearloom {

// The operating system's message for an error number, a blank and
// "(os error N)": "Permission denied (os error 13)".
std::string os_error_text(int error);

}  // namespace gearloom
