// Reading the spark presets document and the engine model of a preset.
#include "engine/models/spark_presets.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "engine/core/json_read.h"
#include "engine/models/fuel_table.h"

namespace gearloom {

// The document's bytes, compiled in from data/spark-presets.json.
extern const unsigned char spark_presets_data[];
// The length comes from here and not from a terminator, so the text may hold any byte.
extern const std::size_t spark_presets_size;

namespace {

// Timing points at or below this speed are idle figures.
constexpr double kIdleTimingMaxRpm = 1600.0;
// A last timing point is a published cap only this close to the redline.
constexpr double kCapMinRedlineShare = 0.7;
// Bores closer than this count as the same engine size when a timing cap is considered.
constexpr double kSameBoreMm = 0.05;

// A point is written as [rpm, deg], in that order. An array of another length is refused, and the
// first number that fails to read gives the error.
Result<TimingPoint> read_timing_point(const Json& value) {
  if (!value.is_array() || value.size() != 2) return type_error(value, "a tuple of size 2");
  auto rpm = read_f64(value[0]);
  if (!rpm) return std::move(rpm).take_error();
  auto deg = read_f64(value[1]);
  if (!deg) return std::move(deg).take_error();
  return TimingPoint{rpm.value(), deg.value()};
}

Result<Spec> read_spec(const Json& value) {
  return read_record<Spec>(value, "struct Spec", [](FieldReader& fields, Spec& spec) {
    fields.optional("bore", spec.bore, read_f64);
    fields.optional("stroke", spec.stroke, read_f64);
    fields.optional("cr", spec.cr, read_f64);
    fields.optional("redline", spec.redline, read_f64);
    fields.required("src", spec.src, read_text);
  });
}

Result<Preset> read_preset(const Json& value) {
  return read_record<Preset>(value, "struct Preset", [](FieldReader& fields, Preset& preset) {
    fields.required("id", preset.id, read_text);
    fields.required("name", preset.name, read_text);
    fields.optional("bore", preset.bore, read_f64);
    fields.optional("stroke", preset.stroke, read_f64);
    fields.optional("cr", preset.cr, read_f64);
    fields.optional("cyl", preset.cyl, read_f64);
    fields.optional("redline", preset.redline, read_f64);
    fields.optional("idle", preset.idle, read_f64);
    fields.optional("fuel", preset.fuel, read_text);
    // The list reader needs a reader for one element, so the lambda binds the two. An empty list
    // reads without error and later counts as no timing at all.
    fields.optional("timing", preset.timing, [](const Json& list) {
      return read_list<TimingPoint>(list, read_timing_point);
    });
    fields.optional("spec", preset.spec, read_spec);
    fields.optional("src_note", preset.src_note, read_text);
  });
}

struct PresetsDocument {
  std::vector<Preset> presets;
};

// The preset's own figure, else its spec's, else the first preset's.
std::optional<double> figure(const Preset& preset, const Preset& first,
                             std::optional<double> Preset::*own,
                             std::optional<double> Spec::*second) {
  // The members are passed as pointers to members, so one function serves bore, stroke,
  // compression and redline. A preset without a bore whose spec says 76 gives 76, whatever the
  // first preset has.
  if (preset.*own) return preset.*own;
  if (preset.spec && (*preset.spec).*second) return (*preset.spec).*second;
  // This can still be empty, so callers supply a last default.
  return first.*own;
}

// The idle figures and the advance cap that the preset's timing points give.
void set_timing_figures(EngineModel& model, const Preset& preset) {
  const bool has_timing = preset.timing && !preset.timing->empty();
  // The points rise in rpm, so the front one is the slowest. A first point at 1300 rpm is an idle
  // figure, one at 3000 rpm is not.
  const bool idle_point = has_timing && preset.timing->front().rpm <= kIdleTimingMaxRpm;
  if (idle_point) model.idle_deg = preset.timing->front().deg;
  // A stated idle speed wins over the speed of the timing point, while the idle advance still
  // comes from that point.
  if (preset.idle) {
    model.idle_rpm = preset.idle;
  } else if (idle_point) {
    model.idle_rpm = preset.timing->front().rpm;
  }

  // A single point is not enough for a cap, since it may be the idle figure.
  if (!has_timing || preset.timing->size() < 2) return;
  const TimingPoint& last = preset.timing->back();
  // The bore is looked up again without the first preset's fallback. If the model borrowed a 67 mm
  // bore, the difference from 0.0 is 67 and the cap is not taken from this timing.
  const double own_bore = preset.bore                        ? *preset.bore
                          : preset.spec && preset.spec->bore ? *preset.spec->bore
                                                             : 0.0;
  // With a redline of 14000 the last point must lie at about 9800 rpm or above: one at 10000 gives
  // a cap, one at 9000 does not.
  if (last.rpm >= kCapMinRedlineShare * model.redline &&
      std::abs(model.bore - own_bore) < kSameBoreMm) {
    model.cap_src = last.deg;
    model.cap_src_rpm = last.rpm;
  }
}

}  // namespace

std::string_view embedded_spark_presets_text() {
  return {reinterpret_cast<const char*>(spark_presets_data), spark_presets_size};
}

Result<std::vector<Preset>> read_spark_presets(std::string_view text) {
  auto document = parse_json_unique_keys(text);
  if (!document) return std::move(document).take_error();
  auto read = read_record<PresetsDocument>(
      document.value(), "struct SparkPresets", [](FieldReader& fields, PresetsDocument& doc) {
        fields.required("presets", doc.presets,
                        [](const Json& list) { return read_list<Preset>(list, read_preset); });
      });
  if (!read) return std::move(read).take_error();
  // Refused here because callers use the first preset as the fallback for the others.
  if (read.value().presets.empty()) return make_error("the preset list is empty");
  return std::move(read).value().presets;
}

std::vector<Preset> parse_spark_presets(std::string_view text) {
  auto presets = read_spark_presets(text);
  if (!presets) throw std::logic_error("spark presets: " + presets.error());
  return std::move(presets).value();
}

EngineModel engine_model_from_preset(const Preset& preset, const Preset& first) {
  EngineModel model;
  model.bore = figure(preset, first, &Preset::bore, &Spec::bore).value_or(0.0);
  model.stroke = figure(preset, first, &Preset::stroke, &Spec::stroke).value_or(0.0);
  model.redline = figure(preset, first, &Preset::redline, &Spec::redline).value_or(0.0);
  const std::optional<double> cr = figure(preset, first, &Preset::cr, &Spec::cr);
  // Compression is held to at least 8, so 7.5 becomes 8, and 8 also stands in when no source has a
  // figure.
  model.cr = cr ? std::max(*cr, 8.0) : 8.0;
  // Spec has no cylinder count, so figure() does not fit and only the two presets are asked.
  const std::optional<double> cyl = preset.cyl ? preset.cyl : first.cyl;
  model.cyl = cyl ? std::max(*cyl, 1.0) : 4.0;

  // An empty fuel string counts as no fuel given.
  const std::string fuel_key = preset.fuel && !preset.fuel->empty() ? *preset.fuel : "gas93";
  model = with_fuel(std::move(model), fuel_key);
  model.chamber = "pentroof";

  // The operating point is set after with_fuel, so these values stand whatever that call writes to
  // the same fields.
  model.rpm = 9000;
  model.tps = 100;
  model.afr = 13.0;
  model.iat = 32;
  model.ect = 88;
  model.baro = 101.3;
  model.boost = 0;
  model.safety = 2;

  // Must follow the bore and redline assignments, because the test for the cap reads both from the
  // model.
  set_timing_figures(model, preset);
  return model;
}

}  // namespace gearloom
