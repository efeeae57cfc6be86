// The delimited text log reader: a header line of channel names, then one
// line per sample, values separated by commas, semicolons or tabs, with a
// decimal point or a decimal comma. Reads the text once; memory is one double
// per value plus the time column.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "engine/logs/log.h"

namespace gearloom {

struct TextLogError {
  std::string message;
  std::optional<std::size_t> line;  // 1-based, blank lines counted
};

using TextLogRead = std::variant<LogData, TextLogError>;

// How a long text's rows are shared among threads: its data lines are cut
// into at most `threads` stretches of whole lines, none shorter than
// `min_stretch_bytes` (but the only one), read at once and joined in order.
// The log read, or the refusal, is the same however the rows are shared.
struct TextReadSharing {
  std::size_t threads = 1;
  std::size_t min_stretch_bytes = 0;
};

// As many threads as the machine has, eight at most, for stretches of 2 MiB
// or more.
TextReadSharing default_text_read_sharing();

TextLogRead read_text_log(std::string_view name, std::string_view text);
TextLogRead read_text_log(std::string_view name, std::string_view text,
                          const TextReadSharing& sharing);

// The message, followed by " (line {})" when the error names a line.
std::string text_log_error_text(const TextLogError& error);

}  // namespace gearloom
