// Request-path decoding for the asset bundle (see decode_request_path in
// assets.h). Allocates the result only; never fails.
#include <string>
#include <string_view>

#include "engine/core/percent.h"
#include "engine/core/text.h"
#include "shell/context/assets.h"

namespace gearloom {

std::string decode_request_path(std::string_view path) {
  return replace_invalid_utf8(decode_percent_escapes(path));
}

}  // namespace gearloom
