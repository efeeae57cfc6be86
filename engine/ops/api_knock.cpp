// Knock operations: "knock.import" reads a knock box's log, aligns it to one
// imported WRT log and stores its knock per WRT sample; "knock.status" says
// which knock source each WRT log uses; "knock.clear" drops every import.
// Every refusal comes before the state changes, so a failed import leaves an
// earlier import of the same log in place.
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/args.h"
#include "engine/core/fmt.h"
#include "engine/models/knock_align.h"
#include "engine/models/knock_log.h"
#include "engine/models/knock_rows.h"
#include "engine/ops/api.h"

namespace gearloom {

namespace {

constexpr const char* kDefaultKnockLogName = "knock-log";

// Answers both an empty log list and an index past the last log.
constexpr const char* kImportWrtFirst = "Import the WRT log first, then the knock sensor log";

// The log_index argument: absent or null is 0; a whole number (1.0 included)
// from 0 to the last log is that log; a whole number past it asks for the WRT
// log first, as does any index while no log is imported; anything else (text,
// true, a list, a fraction, a negative number) is refused.
Result<std::uint64_t> read_log_index(const Json& args, std::size_t log_count) {
  // Must come first: with no logs, the subtraction below would wrap to a huge last index.
  if (log_count == 0) return make_error(kImportWrtFirst);
  const Json* value = find_arg(args, "log_index");
  if (value == nullptr || value->is_null()) return std::uint64_t{0};
  const std::uint64_t last = log_count - 1;
  // Built once here because the integer, non-number and float branches all return it.
  const Error out_of_range =
      make_error(fill("log_index must be a whole number from 0 to {}", {fmt_uint(last)}));
  if (value->is_number_integer()) {
    // The sign is tested before the unsigned conversion, which would turn -1 into a huge index and
    // give the wrong message. Non-negative numbers may be stored as signed, so the stored type
    // alone does not decide.
    if (!value->is_number_unsigned() && value->get<std::int64_t>() < 0) return out_of_range;
    const auto index = value->get<std::uint64_t>();
    if (index > last) return make_error(kImportWrtFirst);
    return index;
  }
  if (!value->is_number_float()) return out_of_range;
  const double number = value->get<double>();
  // Written as a negated comparison so that NaN is refused too. With three logs, 2.0 gives log 2,
  // 1.5 is refused here and 3.0 is answered by the next test.
  if (!(number >= 0.0) || std::floor(number) != number) return out_of_range;
  // The bound is checked before the cast, since converting a double too large for the integer type
  // is undefined; infinity also ends here.
  if (number > static_cast<double>(last)) return make_error(kImportWrtFirst);
  return static_cast<std::uint64_t>(number);
}

// Works on a copy, so the knock log keeps its own clock; the result is on the WRT log's clock.
std::vector<double> shifted_times(const std::vector<double>& times, double offset_s) {
  std::vector<double> out(times);
  for (double& t : out) t += offset_s;
  return out;
}

// Samples and knock_samples count entries of the knock log, while wrt_rows is the length of the
// WRT log, so the two groups are not directly comparable.
Json knock_import_reply(std::uint64_t log_index, const KnockRows& rows, std::size_t samples,
                        std::size_t cylinders, std::size_t knock_samples, std::size_t wrt_rows) {
  Json reply = Json::object();
  reply["alignment"] = knock_alignment_to_json(rows.alignment);
  reply["covered_rows"] = rows.covered_rows;
  reply["cylinders"] = static_cast<std::uint64_t>(cylinders);
  reply["knock_rows"] = rows.knock_rows;
  reply["knock_samples"] = static_cast<std::uint64_t>(knock_samples);
  reply["log_index"] = log_index;
  reply["name"] = rows.name;
  reply["ok"] = true;
  reply["samples"] = static_cast<std::uint64_t>(samples);
  reply["wrt_rows"] = static_cast<std::uint64_t>(wrt_rows);
  return reply;
}

Json external_to_json(const KnockRows& rows) {
  Json out = Json::object();
  out["alignment"] = knock_alignment_to_json(rows.alignment);
  out["covered_rows"] = rows.covered_rows;
  out["knock_rows"] = rows.knock_rows;
  out["name"] = rows.name;
  return out;
}

// The name field goes out as "channels" here, and no alignment is written, unlike for an external
// import.
Json logged_to_json(const KnockRows& rows) {
  Json out = Json::object();
  out["channels"] = rows.name;
  out["covered_rows"] = rows.covered_rows;
  out["knock_rows"] = rows.knock_rows;
  return out;
}

}  // namespace

// Reads every argument, flags the knock samples, finds the time offset, then spreads the flags
// over the WRT rows. The state is written only in the last step.
EngineReply op_knock_import(EngineState& state, const Json& args) {
  const std::string name = read_optional_text_arg(args, "name").value_or(kDefaultKnockLogName);
  Result<std::string> text = read_text_arg(args, "text");
  if (!text) return EngineReply::fail(text.error());
  Result<KnockMapping> mapping = read_knock_mapping(find_arg(args, "mapping"));
  // Wrapped so that the message names the argument at fault.
  if (!mapping) return EngineReply::fail(bad_arg("mapping", mapping.error()).message);
  const Result<AlignConfig> read_align = read_align_config(find_arg(args, "align"));
  if (!read_align) return EngineReply::fail(read_align.error());
  const AlignConfig& align = read_align.value();
  // Must succeed before the log is looked up below: it guarantees that the list is not empty and
  // the index is within it.
  const Result<std::uint64_t> read_index = read_log_index(args, state.logs.size());
  if (!read_index) return EngineReply::fail(read_index.error());
  const std::uint64_t log_index = read_index.value();
  const LogData& wrt = state.logs[log_index].data;

  Result<KnockLog> read = read_knock_log(name, text.value(), mapping.value());
  if (!read) return EngineReply::fail(read.error());
  const KnockLog& knock = read.value();
  // A missing level threshold becomes 0.0, while the retard threshold is passed on as read. Flags
  // match the knock samples by position, so shifting the times later does not disturb them.
  const std::vector<bool> flags = flag_knock_samples(
      {knock.level, knock.retard, knock.count, mapping.value().level_threshold.value_or(0.0),
       mapping.value().retard_threshold},
      knock.time.size());
  // Counts flagged samples of the whole knock log, including those that may fall outside the WRT
  // log.
  std::size_t knock_samples = 0;
  for (bool flag : flags) knock_samples += flag ? 1 : 0;

  Result<KnockAlignment> alignment = align_knock_log(align, wrt, knock.time, knock.rpm);
  if (!alignment) return EngineReply::fail(alignment.error());
  // Copied out because the alignment is moved into the rows further down, and the refusal text
  // needs the offset too.
  const double offset_s = alignment.value().offset_s;
  KnockRows rows =
      attribute_knock_rows(shifted_times(knock.time, offset_s), flags, wrt.time, align.tolerance_s);
  // An import that reaches no WRT row is refused, as storing it would replace a useful earlier one
  // with nothing.
  if (rows.covered_rows == 0) {
    return EngineReply::fail(fill("Knock log doesn't overlap the WRT log after a {} s offset",
                                  {fmt_signed_fixed(offset_s, 2)}));
  }
  rows.source = "external_knock";
  rows.name = name;
  rows.alignment = std::move(alignment).value();

  // Built before the rows are moved into the state, because it reads them.
  Json reply = knock_import_reply(log_index, rows, knock.time.size(), knock_cylinders(knock),
                                  knock_samples, wrt.time.size());
  // Keyed by log index, so a second import for the same log replaces the first.
  state.knock_imports.insert_or_assign(log_index, std::move(rows));
  return EngineReply::of(std::move(reply));
}

EngineReply op_knock_status(EngineState& state, const Json& /*args*/) {
  Json logs = Json::array();
  for (std::size_t i = 0; i < state.logs.size(); ++i) {
    const LogData& log = state.logs[i].data;
    const auto external = state.knock_imports.find(i);
    // Looked up even when an external import exists, so the entry shows both sources and not just
    // the active one.
    const std::optional<KnockRows> logged = logged_knock_rows(log);
    Json entry = Json::object();
    const bool has_external = external != state.knock_imports.end();
    // An external import wins over the log's own knock channels, and the Spark model is named only
    // when neither exists.
    entry["active"] = has_external ? "external_knock" : logged ? "logged_knock" : "spark_model";
    // Json() is null, so the key is present even without an import.
    entry["external"] = has_external ? external_to_json(external->second) : Json();
    entry["log"] = log.name;
    entry["logged"] = logged ? logged_to_json(*logged) : Json();
    logs.push_back(std::move(entry));
  }
  Json reply = Json::object();
  reply["logs"] = std::move(logs);
  return EngineReply::of(std::move(reply));
}

// Succeeds with nothing to drop as well. Afterwards "knock.status" names each log's own channels
// or the Spark model as active.
EngineReply op_knock_clear(EngineState& state, const Json& /*args*/) {
  state.knock_imports.clear();
  return EngineReply::of(Json{{"ok", true}});
}

}  // namespace gearloom
