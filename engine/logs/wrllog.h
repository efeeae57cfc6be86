// The Log Box .wrl reader: 512-byte blocks, a header block, then framed
// records (00 01 02, length, type, time) holding items (class, type, data).
// Ten fixed channels; one pass over the bytes; eleven doubles per row.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/core/result.h"
#include "engine/logs/log.h"

namespace gearloom {

struct WrlLog {
  LogData data;
  std::optional<std::string> ecu_id;
  std::vector<std::string> notes;
  std::vector<std::pair<std::string, std::uint64_t>> undecoded;  // by name, byte order
  std::uint64_t records = 0;
  std::uint64_t blocks = 0;
  std::uint64_t dropped_header_fields = 0;
  std::uint64_t truncated_tail_bytes = 0;
  std::uint64_t afr_items = 0;
};

// Whole 512-byte blocks (at least two), header 28 02, a record marker at an
// offset from 512 to min(length - 4, 1023).
bool is_wrl_log(std::string_view bytes);

Result<WrlLog> read_wrl_log(std::string_view name, std::string_view bytes);

}  // namespace gearloom
