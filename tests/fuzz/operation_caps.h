// What one input of the operations target may ask of the engine, so that an
// input runs in milliseconds: at most two logs of kMaxRideRows rows, pasted
// tables of at most 12 lines of 13 cells, lists of kMaxListItems, short
// texts, an automatic knock alignment only over a short search window and a
// short ride, and at most kMaxLargeRuns operations over a larger grid (the
// profile's ignition grid of an observed ignition run, a recorded table).
// Requests beyond a cap are cut down to it (a table to its first lines and
// cells, a log to its first rows, a list to its first items) or, where no
// cut keeps their sense, not run.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "engine/core/args.h"
#include "engine/core/json.h"
#include "engine/models/knock_align.h"
#include "engine/ops/state.h"
#include "tests/fuzz/ride_text.h"

namespace gearloom::fuzz {

constexpr std::size_t kMaxLogs = 2;
constexpr std::size_t kMaxListItems = 16;
constexpr std::size_t kMaxTextBytes = 256;
constexpr std::size_t kMaxArgDepth = 6;
constexpr std::size_t kMaxTableLines = 12;
constexpr std::size_t kMaxTableCells = 13;
constexpr std::size_t kMaxLargeRuns = 2;
constexpr std::size_t kMaxLogLines = kMaxRideRows + 1;
constexpr std::size_t kMaxBase64Bytes = 8192;
constexpr double kMaxSearchSeconds = 30.0;
constexpr double kMaxAlignedSpanSeconds = 60.0;

namespace caps_detail {

// The line without the cells after its first `cells` ones, whichever of the
// usual delimiters separates them; a cut line keeps its carriage return.
inline std::string_view first_cells(std::string_view line, std::size_t cells, bool& cut) {
  std::size_t tabs = 0, semicolons = 0, commas = 0;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    const std::size_t seen = c == '\t' ? ++tabs : c == ';' ? ++semicolons : c == ',' ? ++commas : 0;
    if (seen == cells) {
      cut = true;
      return line.substr(0, i);
    }
  }
  return line;
}

inline std::string first_table_cells(std::string_view text) {
  std::string out;
  std::size_t lines = 0;
  while (!text.empty() && lines < kMaxTableLines) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    bool cut = false;
    const bool carriage_return = line.ends_with('\r');
    out += first_cells(line, kMaxTableCells, cut);
    if (cut && carriage_return) out += '\r';
    ++lines;
    if (end == std::string_view::npos) break;
    out += '\n';
    text.remove_prefix(end + 1);
  }
  return out;
}

inline std::string first_lines(std::string_view text, std::size_t lines) {
  std::size_t at = 0;
  for (std::size_t n = 0; n < lines && at < text.size(); ++n) {
    const std::size_t end = text.find('\n', at);
    at = end == std::string_view::npos ? text.size() : end + 1;
  }
  return std::string(text.substr(0, at));
}

// Lists to their first items, texts to their first bytes, containers nested
// too deep to null.
inline void cut_value(Json& value, std::size_t depth) {
  if (value.is_string()) {
    std::string& text = value.get_ref<std::string&>();
    if (text.size() > kMaxTextBytes) text.resize(kMaxTextBytes);
    return;
  }
  if (!value.is_array() && !value.is_object()) return;
  if (depth >= kMaxArgDepth) {
    value = nullptr;
    return;
  }
  if (value.is_array() && value.size() > kMaxListItems) {
    value.erase(value.begin() + static_cast<std::ptrdiff_t>(kMaxListItems), value.end());
  }
  for (Json& item : value) cut_value(item, depth + 1);
}

inline double longest_log_span(const EngineState& state) {
  double longest = 0.0;
  for (const ImportedLog& log : state.logs) {
    const std::vector<double>& time = log.data.time;
    if (!time.empty()) longest = std::max(longest, time.back() - time.front());
    if (time.size() > 1 && !(time.back() - time.front() >= 0.0)) return HUGE_VAL;
  }
  return longest;
}

// An automatic alignment searches at most kMaxSearchSeconds either way, and
// only against rides of at most kMaxAlignedSpanSeconds; false when the
// import is not to run.
inline bool cap_alignment(Json& args, const EngineState& state) {
  const Result<AlignConfig> read = read_align_config(find_arg(args, "align"));
  if (!read) return true;  // refused before any search
  const AlignConfig& align = read.value();
  if (align.manual_offset_s) return true;
  if (!(longest_log_span(state) <= kMaxAlignedSpanSeconds)) return false;
  if (align.search_s <= kMaxSearchSeconds) return true;
  args["align"] = Json{{"manual_offset_s", nullptr},
                       {"search_s", kMaxSearchSeconds},
                       {"min_correlation", align.min_correlation},
                       {"tolerance_s", align.tolerance_s}};
  return true;
}

inline bool names_large_table(const Json& args, const EngineState& state) {
  for (const char* key : {"slot", "table_slot", "target_slot"}) {
    const std::optional<std::string> name = read_optional_text_arg(args, key);
    if (!name) continue;
    const auto slot = state.tables.find(*name);
    if (slot == state.tables.end()) continue;
    if (slot->second.pasted.rows * slot->second.pasted.cols > kMaxTableLines * kMaxTableCells) {
      return true;
    }
  }
  return false;
}

// Whether the operation works over more cells than a capped paste holds.
inline bool runs_large(std::string_view name, const Json& args, const EngineState& state) {
  if (name == "table.load_recorded") return true;
  if (name == "ignition.advance" && read_optional_flag_arg(args, "observed") == true) return true;
  return names_large_table(args, state);
}

}  // namespace caps_detail

// What one input has spent of its caps.
struct RunBudget {
  std::size_t large_runs = 0;
};

// The arguments cut to the caps, or none when the request is not to run.
inline std::optional<Json> cap_request(std::string_view name, const Json& args,
                                       const EngineState& state, RunBudget& budget) {
  using namespace caps_detail;
  if (name == "log.import" && state.logs.size() >= kMaxLogs) return std::nullopt;
  Json capped = args;
  if (!capped.is_object()) {
    cut_value(capped, 1);
    return capped;
  }
  std::optional<std::string> text;
  if (const Json* given = find_arg(capped, "text"); given != nullptr && given->is_string()) {
    const std::string& whole = given->get_ref<const std::string&>();
    if (name == "table.paste") text = first_table_cells(whole);
    if (name == "log.import" || name == "knock.import") text = first_lines(whole, kMaxLogLines);
  }
  std::optional<std::string> base64;
  if (const Json* given = find_arg(capped, "b64"); given != nullptr && given->is_string()) {
    const std::string& whole = given->get_ref<const std::string&>();
    base64 = whole.substr(0, std::min(whole.size(), kMaxBase64Bytes));
  }
  cut_value(capped, 1);
  if (text) capped["text"] = std::move(*text);
  if (base64) capped["b64"] = std::move(*base64);
  if (name == "knock.import" && !cap_alignment(capped, state)) return std::nullopt;
  if (runs_large(name, capped, state) && ++budget.large_runs > kMaxLargeRuns) return std::nullopt;
  return capped;
}

}  // namespace gearloom::fuzz
