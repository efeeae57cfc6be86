// Knock operations: "knock.import" reads a knock box's log, aligns it to one
// imported WRT log and stores its knock per WRT sample; "knock.status" says
// which knock source each WRT log uses; "knock.clear" drops every import.
// Every refusal comes before the state changes, so a failed import leaves an
// earlier import of the same log in place.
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

// A JSON integer of 0 or more; anything else counts as 0.
std::uint64_t read_log_index(const Json& args) {
  const Json* value = find_arg(args, "log_index");
  if (value == nullptr) return 0;
  if (value->is_number_unsigned()) return value->get<std::uint64_t>();
  if (value->is_number_integer() && value->get<std::int64_t>() >= 0) {
    return static_cast<std::uint64_t>(value->get<std::int64_t>());
  }
  return 0;
}

std::vector<double> shifted_times(const std::vector<double>& times, double offset_s) {
  std::vector<double> out(times);
  for (double& t : out) t += offset_s;
  return out;
}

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

Json logged_to_json(const KnockRows& rows) {
  Json out = Json::object();
  out["channels"] = rows.name;
  out["covered_rows"] = rows.covered_rows;
  out["knock_rows"] = rows.knock_rows;
  return out;
}

}  // namespace

EngineReply op_knock_import(EngineState& state, const Json& args) {
  const std::string name = read_optional_text_arg(args, "name").value_or(kDefaultKnockLogName);
  Result<std::string> text = read_text_arg(args, "text");
  if (!text) return EngineReply::fail(text.error());
  Result<KnockMapping> mapping = read_knock_mapping(find_arg(args, "mapping"));
  if (!mapping) return EngineReply::fail(bad_arg("mapping", mapping.error()).message);
  const AlignConfig align = read_align_config(find_arg(args, "align"));
  const std::uint64_t log_index = read_log_index(args);
  if (log_index >= state.logs.size()) {
    return EngineReply::fail("Import the WRT log first, then the knock sensor log");
  }
  const LogData& wrt = state.logs[log_index].data;

  Result<KnockLog> read = read_knock_log(name, text.value(), mapping.value());
  if (!read) return EngineReply::fail(read.error());
  const KnockLog& knock = read.value();
  const std::vector<bool> flags = flag_knock_samples(
      {knock.level, knock.retard, knock.count, mapping.value().level_threshold.value_or(0.0),
       mapping.value().retard_threshold},
      knock.time.size());
  std::size_t knock_samples = 0;
  for (bool flag : flags) knock_samples += flag ? 1 : 0;

  Result<KnockAlignment> alignment = align_knock_log(align, wrt, knock.time, knock.rpm);
  if (!alignment) return EngineReply::fail(alignment.error());
  const double offset_s = alignment.value().offset_s;
  KnockRows rows =
      attribute_knock_rows(shifted_times(knock.time, offset_s), flags, wrt.time, align.tolerance_s);
  if (rows.covered_rows == 0) {
    return EngineReply::fail(fill("Knock log doesn't overlap the WRT log after a {} s offset",
                                  {fmt_signed_fixed(offset_s, 2)}));
  }
  rows.source = "external_knock";
  rows.name = name;
  rows.alignment = std::move(alignment).value();

  Json reply = knock_import_reply(log_index, rows, knock.time.size(), knock_cylinders(knock),
                                  knock_samples, wrt.time.size());
  state.knock_imports.insert_or_assign(log_index, std::move(rows));
  return EngineReply::of(std::move(reply));
}

EngineReply op_knock_status(EngineState& state, const Json& /*args*/) {
  Json logs = Json::array();
  for (std::size_t i = 0; i < state.logs.size(); ++i) {
    const LogData& log = state.logs[i].data;
    const auto external = state.knock_imports.find(i);
    const std::optional<KnockRows> logged = logged_knock_rows(log);
    Json entry = Json::object();
    const bool has_external = external != state.knock_imports.end();
    entry["active"] = has_external ? "external_knock" : logged ? "logged_knock" : "spark_model";
    entry["external"] = has_external ? external_to_json(external->second) : Json();
    entry["log"] = log.name;
    entry["logged"] = logged ? logged_to_json(*logged) : Json();
    logs.push_back(std::move(entry));
  }
  Json reply = Json::object();
  reply["logs"] = std::move(logs);
  return EngineReply::of(std::move(reply));
}

EngineReply op_knock_clear(EngineState& state, const Json& /*args*/) {
  state.knock_imports.clear();
  return EngineReply::of(Json{{"ok", true}});
}

}  // namespace gearloom
