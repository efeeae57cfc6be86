// The delimited text log reader on any text: a log it reads has the shape
// every log promises, a refusal has a message, and reading the rows shared
// among three threads gives the same log or the same refusal, bit for bit.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <variant>
#include <vector>

#include "engine/logs/log_text.h"
#include "tests/fuzz/log_shape.h"

using namespace gearloom;

namespace {

bool same_bits(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() &&
         (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

void require_same_read(const TextLogRead& one, const TextLogRead& shared) {
  fuzz::require(one.index() == shared.index(), "sharing the rows changed whether the log reads");
  if (const auto* error = std::get_if<TextLogError>(&one)) {
    const auto& other = std::get<TextLogError>(shared);
    fuzz::require(error->message == other.message && error->line == other.line,
                  "sharing the rows changed the refusal");
    return;
  }
  const LogData& a = std::get<LogData>(one);
  const LogData& b = std::get<LogData>(shared);
  fuzz::require(a.channels == b.channels && a.source == b.source && same_bits(a.time, b.time),
                "sharing the rows changed the channels or the times");
  fuzz::require(a.columns.size() == b.columns.size(), "sharing the rows changed the columns");
  for (std::size_t i = 0; i < a.columns.size(); ++i) {
    fuzz::require(same_bits(a.columns[i], b.columns[i]), "sharing the rows changed a value");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::input_text(data, size);
  const TextLogRead read = read_text_log("ride.csv", text, TextReadSharing{1, 0});
  require_same_read(read, read_text_log("ride.csv", text, TextReadSharing{3, 0}));
  if (const TextLogError* error = std::get_if<TextLogError>(&read)) {
    fuzz::require(!text_log_error_text(*error).empty(), "a refused text log has no message");
    return 0;
  }
  fuzz::require_log_shape(std::get<LogData>(read));
  return 0;
}
