// The delimited text log reader on any text: a log it reads has the shape
// every log promises, and a refusal has a message.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <variant>

#include "engine/logs/log_text.h"
#include "tests/fuzz/log_shape.h"

using namespace gearloom;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const TextLogRead read = read_text_log("ride.csv", fuzz::input_text(data, size));
  if (const TextLogError* error = std::get_if<TextLogError>(&read)) {
    fuzz::require(!text_log_error_text(*error).empty(), "a refused text log has no message");
    return 0;
  }
  fuzz::require_log_shape(std::get<LogData>(read));
  return 0;
}
