// The Log Box .wrl reader on any bytes the recognition lets through, as the
// log import calls it: a log it reads has the shape every log promises.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/logs/wrllog.h"
#include "tests/fuzz/log_shape.h"

using namespace gearloom;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes = fuzz::input_text(data, size);
  if (!is_wrl_log(bytes)) return 0;
  const Result<WrlLog> read = read_wrl_log("ride.wrl", bytes);
  if (!read) {
    fuzz::require(!read.error().empty(), "a refused .wrl log has no message");
    return 0;
  }
  fuzz::require_log_shape(read.value().data);
  return 0;
}
