// "spark.table", "spark.select", "spark.presets" and "spark.estimate": the
// spark model served to the page from the resolved inputs. Only
// "spark.select" changes the state (the three spark choices). An input of
// the wrong type, or a fuel the fuel table does not know, is refused with a
// sentence before anything is used or stored.
#include "engine/ops/api_spark.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <string>
#include <utility>

#include "engine/analysis/log_filter.h"
#include "engine/core/args.h"
#include "engine/core/fmt.h"
#include "engine/models/fuel_table.h"
#include "engine/models/preset_match.h"
#include "engine/models/spark.h"
#include "engine/models/spark_json.h"
#include "engine/ops/spark_inputs.h"

namespace gearloom {
namespace {

// These are the rows of the grid in the "spark.table" reply and kTpsAxis gives the columns, so one
// call runs 9 x 9 = 81 estimates. The reply sends both axes along with the grid, which keeps
// labels and cells in step when an axis is edited.
constexpr std::array<double, 9> kRpmAxis = {1500, 3000,  4500,  6000, 7500,
                                            9000, 10500, 12000, 13500};
constexpr std::array<double, 9> kTpsAxis = {0, 5, 15, 25, 40, 55, 70, 85, 100};

constexpr double kStandardKpa = 101.325;
// The closed share and the open span add up to 1, so a manifold at barometric pressure comes out
// as exactly full throttle. Changing one without the other moves that end point.
constexpr double kClosedShare = 0.28;
constexpr double kOpenSpan = 0.72;
constexpr double kThrottleExponent = 1.3888888888888888;

constexpr std::string_view kEstimateWarning =
    "Educational estimate from Corvantis's Spark model. Timing changes still need your approval; "
    "verify with knock monitoring and a wideband.";

// Halves round away from zero: 31.26 becomes 312.6, then 313, then 31.3.
double round_tenth(double value) { return std::round(value * 10.0) / 10.0; }

Json write_table_cell(const SparkEstimate& estimate) {
  // Rounding leaves NaN and infinity as they are, and JSON has no number for either, so each value
  // goes through finite_or_null last.
  return {{"rec", finite_or_null(round_tenth(estimate.rec))},
          {"mbt", finite_or_null(round_tenth(estimate.mbt))},
          {"klsa", finite_or_null(round_tenth(estimate.klsa))}};
}

// Throttle percent from manifold pressure against the barometer.
double throttle_from_kpa(double kpa, double baro) {
  // The standard pressure divides both terms and cancels out, so only kpa / baro counts. For 64
  // kPa against a barometer of 100, x is (0.64 - 0.28) / 0.72 = 0.5, and the result is about 38.2
  // percent.
  const double x = ((kpa / kStandardKpa) / (baro / kStandardKpa) - kClosedShare) / kOpenSpan;
  // The clamp must come before the power, since a negative base with a fractional exponent gives
  // NaN. Ratios of 0.28 or less therefore give 0 percent, and ratios of 1 or more give 100.
  return 100.0 * std::pow(std::clamp(x, 0.0, 1.0), kThrottleExponent);
}

Result<double> read_required_number(const Json& args, std::string_view key) {
  const Json* value = find_arg(args, key);
  if (value != nullptr && value->is_number()) return value->get<double>();
  // A missing key is described as a JSON null, so it is refused with the same kind of sentence as
  // a value of the wrong type.
  return bad_arg(key, invalid_type_text(value != nullptr ? *value : Json(), "f64"));
}

// An optional number: none when missing or null; another type is refused.
Result<std::optional<double>> read_optional_number(const Json& args, std::string_view key) {
  const Json* value = find_arg(args, key);
  if (value == nullptr || value->is_null()) return std::optional<double>();
  if (value->is_number()) return std::optional<double>(value->get<double>());
  return bad_arg(key, invalid_type_text(*value, "f64"));
}

// The optional inputs of "spark.estimate", each a number when given.
struct PointInputs {
  std::optional<double> kpa, tps, afr, iat, ect;
};

Result<PointInputs> read_point_inputs(const Json& args) {
  PointInputs in;
  // The pointers lead into the local result, so the loop fills it in place. Fields are checked in
  // this order, and the first one of a wrong type ends the read with its own error.
  const std::pair<std::string_view, std::optional<double>*> fields[] = {
      {"kpa", &in.kpa}, {"tps", &in.tps}, {"afr", &in.afr}, {"iat", &in.iat}, {"ect", &in.ect}};
  for (const auto& [key, field] : fields) {
    Result<std::optional<double>> value = read_optional_number(args, key);
    if (!value) return std::move(value).take_error();
    *field = value.value();
  }
  return in;
}

// The preset choice of "spark.select": "auto", the empty text and every
// value that is not a text mean automatic.
std::optional<std::string> preset_choice(const Json& value) {
  if (!value.is_string()) return std::nullopt;
  // The type check above has to come first, because get_ref throws when the value is not a string.
  const std::string& text = value.get_ref<const std::string&>();
  if (text.empty() || text == "auto") return std::nullopt;
  return text;
}

// Unlike the preset choice, "auto" has no special meaning here; only an empty text or a value that
// is not a text clears the fuel.
std::optional<std::string> fuel_choice(const Json& value) {
  if (!value.is_string() || value.get_ref<const std::string&>().empty()) return std::nullopt;
  return value.get<std::string>();
}

// The refusal of a fuel choice that is a text the fuel table does not know;
// any other value clears the choice.
std::optional<std::string> unknown_fuel(const Json& args) {
  if (!args.is_object()) return std::nullopt;
  const std::optional<std::string> fuel = read_optional_text_arg(args, "fuel");
  if (!fuel || fuel->empty() || is_fuel_key(*fuel)) return std::nullopt;
  std::string keys;
  for (std::string_view key : fuel_keys()) {
    if (!keys.empty()) keys += ", ";
    keys += key;
  }
  return fill("No fuel '{}'; choose one of {}", {*fuel, keys});
}

// A key that is not given keeps its stored choice, so a caller can change one of the three alone.
// Arguments that are not an object change nothing.
void store_spark_choices(EngineState& state, const Json& args) {
  if (!args.is_object()) return;
  if (const Json* preset = find_arg(args, "preset")) state.spark_preset = preset_choice(*preset);
  if (const Json* fuel = find_arg(args, "fuel")) state.spark_fuel = fuel_choice(*fuel);
  if (has_arg(args, "safety")) state.spark_safety = read_number_arg(args, "safety");
}

Json text_or_null(const std::optional<std::string>& text) {
  return text ? Json(*text) : Json(nullptr);
}

}  // namespace

EngineReply spark_table_over(EngineState& state, const Json&, std::string_view presets_text) {
  const std::vector<Preset> presets = parse_spark_presets(presets_text);
  Result<SparkInputs> inputs = resolve_spark_inputs(state, presets);
  if (!inputs) return EngineReply::fail(inputs.error());

  Json grid = Json::array();
  // Rows follow rpm and columns follow throttle: grid[2][4] is the cell for 4500 rpm at 40
  // percent.
  for (double rpm : kRpmAxis) {
    Json row = Json::array();
    for (double tps : kTpsAxis) {
      // Each cell works on its own copy, so the resolved model stays unchanged for the next one.
      EngineModel point = copy_engine_model(inputs.value().model);
      point.rpm = rpm;
      point.tps = tps;
      row.push_back(write_table_cell(estimate_spark(point)));
    }
    grid.push_back(std::move(row));
  }
  const Preset& preset = inputs.value().preset;
  return EngineReply::of({{"preset", preset.id},
                          {"name", preset.name},
                          {"rpm", write_spark_axis(kRpmAxis)},
                          {"tps", write_spark_axis(kTpsAxis)},
                          {"grid", std::move(grid)}});
}

EngineReply spark_select_over(EngineState& state, const Json& args, std::string_view presets_text) {
  // This check precedes the store, so an unknown fuel leaves the preset and safety choices
  // untouched too.
  if (std::optional<std::string> refusal = unknown_fuel(args)) return EngineReply::fail(*refusal);
  const std::vector<Preset> presets = parse_spark_presets(presets_text);
  // The choices are stored before the inputs are resolved, and stay stored.
  store_spark_choices(state, args);
  // Taken after the store, so that it describes the choices just made rather than the previous
  // ones.
  std::string fuel_source = spark_fuel_source(state);
  Result<SparkInputs> inputs = resolve_spark_inputs(state, presets);
  if (!inputs) return EngineReply::fail(inputs.error());

  const Preset& preset = inputs.value().preset;
  return EngineReply::of({{"preset", preset.id},
                          {"name", preset.name},
                          {"key", write_preset_bike_match(parse_preset_label(preset.name))},
                          {"input", write_spark_inputs(inputs.value().model)},
                          {"src_note", text_or_null(preset.src_note)},
                          {"fuel_source", std::move(fuel_source)}});
}

EngineReply spark_presets_over(EngineState& state, const Json&, std::string_view presets_text) {
  const std::vector<Preset> presets = parse_spark_presets(presets_text);
  const BikeFields& bike = state.bike;
  // The match is found from the bike alone, whatever preset is selected, and the reply gives both.
  // The pointer is null when nothing matches.
  const Preset* matched = match_spark_preset(presets, bike.year, bike.make, bike.model);

  Json list = Json::array();
  for (const Preset& preset : presets) {
    list.push_back({{"id", preset.id},
                    {"name", preset.name},
                    {"key", write_preset_bike_match(parse_preset_label(preset.name))},
                    {"src_note", text_or_null(preset.src_note)}});
  }
  return EngineReply::of({{"selected", text_or_null(state.spark_preset)},
                          {"matched", matched ? Json(matched->id) : Json(nullptr)},
                          {"presets", std::move(list)}});
}

EngineReply spark_estimate_over(EngineState& state, const Json& args,
                                std::string_view presets_text) {
  const std::vector<Preset> presets = parse_spark_presets(presets_text);
  Result<SparkInputs> inputs = resolve_spark_inputs(state, presets);
  if (!inputs) return EngineReply::fail(inputs.error());
  Result<double> rpm = read_required_number(args, "rpm");
  if (!rpm) return EngineReply::fail(rpm.error());
  Result<PointInputs> point = read_point_inputs(args);
  if (!point) return EngineReply::fail(point.error());
  const PointInputs& in = point.value();

  // Only the model is moved out; the preset beside it stays intact and is still read for the
  // reply.
  EngineModel model = std::move(inputs.value().model);
  model.rpm = rpm.value();
  // A given manifold pressure wins over a given throttle, and with neither the estimate is for
  // full throttle. The conversion uses the barometer of the resolved model.
  model.tps = in.kpa ? throttle_from_kpa(*in.kpa, model.baro) : in.tps.value_or(100.0);
  // Inputs left out keep the values of the resolved model. The overrides touch only this local
  // model, so they do not carry over to later calls.
  if (in.afr) model.afr = *in.afr;
  if (in.iat) model.iat = *in.iat;
  if (in.ect) model.ect = *in.ect;

  return EngineReply::of({{"preset", inputs.value().preset.id},
                          {"input", write_spark_inputs(model)},
                          {"out", write_spark_estimate(estimate_spark(model))},
                          {"warning", kEstimateWarning}});
}

// The presets are parsed anew from the text on each call, and the parsed list lasts only as long
// as the call.
EngineReply op_spark_table(EngineState& state, const Json& args) {
  return spark_table_over(state, args, embedded_spark_presets_text());
}

EngineReply op_spark_select(EngineState& state, const Json& args) {
  return spark_select_over(state, args, embedded_spark_presets_text());
}

EngineReply op_spark_presets(EngineState& state, const Json& args) {
  return spark_presets_over(state, args, embedded_spark_presets_text());
}

EngineReply op_spark_estimate(EngineState& state, const Json& args) {
  return spark_estimate_over(state, args, embedded_spark_presets_text());
}

}  // namespace gearloom
