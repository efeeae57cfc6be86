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

TextLogRead read_text_log(std::string_view name, std::string_view text);

// The message, followed by " (line {})" when the error names a line.
std::string text_log_error_text(const TextLogError& error);

}  // namespace gearloom
