// The Data Viewer XML log reader: finds the element that repeats once per log
// row (its fields written as attributes or as child elements), turns its
// fields into channels, never keeps private fields, drops fields that hold no
// numbers. One pass over the document as a stream of events; no tree.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/result.h"
#include "engine/logs/log.h"

namespace gearloom {

struct XmlLog {
  LogData data;
  std::string record_element;
  std::string record_shape;  // "attributes" or "child_elements"
  std::optional<std::string> time_channel;
  std::uint64_t dropped_private = 0;
  std::vector<std::string> dropped_non_numeric;
};

Result<XmlLog> read_xml_log(std::string_view name, std::string_view text);

// True for a field name that must never be kept (rider, bike or place).
bool is_private_field(std::string_view name);

// The part after the last ':' (invalid UTF-8 replaced by U+FFFD).
std::string local_name(std::string_view raw);

// Replaces every _xHHHH_ escape by its character.
std::string decode_xml_name(std::string_view text);

}  // namespace gearloom
