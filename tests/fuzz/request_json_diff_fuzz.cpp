// Differential fuzz target: the same bytes read by the request reader and by
// the landed reader, at the marking depths requests use (the engine tool's
// line, 3, and the page's invocation, 4) and at the first byte's choice of
// another; any difference in accepting, refusing, the error or the value
// stops the run. The one allowed difference is the request reader's depth
// refusal of a text nested deeper than its limit.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "tests/engine/core/request_json_diff.h"

namespace {

void check(std::string_view text, std::size_t from_depth) {
  const auto difference = gearloom::testing_support::request_json_difference(text, from_depth);
  if (!difference) return;
  std::fprintf(stderr, "readers differ at marking depth %zu: %s\n", from_depth,
               difference->c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  check(text, 3);
  check(text, 4);
  if (size > 0) check(text, data[0] % 6);
  return 0;
}
