// The garage fields schema: the built-in document "garage-fields.json"
// (schema "corvantis-loom-garage-fields/1") that declares every bike field
// the Garage can show and edit: its namespace and dotted key, label, kind of
// value, limits and the engine results that depend on it. The typed list is
// parsed once, on first use, and shared read-only; the page receives the
// whole document through "garage.spec_schema".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/core/json.h"
#include "engine/core/result.h"

namespace gearloom {

// One column of a "rows" field. `type` "text" makes a text cell, anything
// else a number cell; `max` of a text cell is its most characters.
struct Col {
  std::string k;
  std::string label;
  std::string type;
  std::optional<double> min;
  std::optional<double> max;
  bool required = false;
};

struct Field {
  std::string key;    // dotted path inside the namespace
  std::string ns;     // "bike", "ravolt", "loom" or "trellan"
  std::string label;  // shown to the rider; most check messages start with it
  std::string type;   // "text", "num", "nums", "enum", "bool", "rows", "camhead"
  std::optional<double> min;
  std::optional<double> max;  // for "text": the most characters kept
  bool whole = false;         // the document's "int": a num must be a whole number
  std::vector<std::pair<std::string, std::string>> options;  // (value, label)
  std::optional<std::uint64_t> min_len;
  std::optional<std::uint64_t> max_len;
  bool nulls = false;  // nums: a blank keeps its place as null
  std::vector<Col> cols;
  std::optional<std::uint64_t> max_rows;
  std::optional<std::string> sort_by;
  std::vector<std::string> affects;
};

struct Section {
  std::string id;
  std::string title;
  std::vector<Field> fields;
};

// The most bytes of extension data ("ext" as compact JSON) one bike may carry.
inline constexpr std::size_t kMaxExtBytes = 16384;

// The text of the built-in document (embedded at build time).
std::string_view embedded_garage_fields_text();

// The typed reading of a fields document; members it does not declare are
// skipped. Errors: the JSON reader's message, "missing field `{}`",
// "duplicate field `{}`", "invalid type: ..., expected ...".
Result<std::vector<Section>> parse_garage_fields_text(std::string_view text);

// The built-in list, parsed on the first call. The document is part of the
// program: a failure throws std::logic_error("garage-fields.json: {}"), which
// the engine command answers with its internal-error sentence; the next
// call parses again.
const std::vector<Section>& load_garage_fields();

// The first field, in section and field order, whose ns and key equal the
// given texts byte for byte; nullptr when none does.
const Field* find_field_def(std::string_view ns, std::string_view key);

// The whole built-in document as a JSON value, every member included,
// parsed afresh on each call (throws like load_garage_fields).
Json garage_fields_document();

}  // namespace gearloom
