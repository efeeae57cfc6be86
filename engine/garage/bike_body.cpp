// Checking a new bike and writing its record.
#include "engine/garage/bike_body.h"

#include <array>
#include <utility>

#include "engine/core/fmt.h"
#include "engine/core/text.h"
#include "engine/garage/bike_json.h"

namespace gearloom {
namespace {

constexpr std::size_t kMostGears = 12;

// Trimmed, then cut to `count` characters.
std::string clean_text(std::string_view text, std::size_t count) {
  // Trimming comes first so that leading blanks do not use up the allowed characters.
  return truncate_chars(trim_ws(text), count);
}

// JSON has no form for NaN or infinity, so such a figure becomes an explicit null.
Json finite_or_null(double value) { return std::isfinite(value) ? Json(value) : Json(nullptr); }

// Gives the first fault in a fixed order, or none. The remaining numbers are checked later, while
// check_bike_body writes them.
std::optional<std::string> check_order_faults(const NewBike& bike) {
  if (is_blank(bike.make) || is_blank(bike.model)) return "Make and model are required";
  if (bike.gears.size() > kMostGears) return "At most 12 gears";
  for (const double gear : bike.gears) {
    if (!is_positive(gear)) return "Gear ratios must be positive numbers";
  }
  if (bike.tire) {
    // Once false, this stays false: [200, 55] fails on its length, [200, 0, 17] on its second
    // entry.
    bool fits = bike.tire->size() == 3;
    for (const double entry : *bike.tire) fits = fits && is_positive(entry);
    if (!fits) return "Tire is [width mm, aspect %, rim in], e.g. [200, 55, 17]";
  }
  if (bike.octane && !octane_in_range(*bike.octane)) return "Octane must be between 70 and 130";
  return std::nullopt;
}

}  // namespace

// Both comparisons are false for NaN, so it counts as out of range.
bool octane_in_range(double octane) { return octane >= 70 && octane <= 130; }

std::string chain_text(std::string_view text) { return clean_text(text, 10); }

// A field that is not given leaves its member out, while a given but blank text is written as an
// empty string.
Json build_loom_extension(const std::optional<double>& octane,
                          const std::optional<double>& tire_circ_mm,
                          const std::optional<std::string>& ecu_part_number,
                          const std::optional<std::string>& wrt_version,
                          const std::optional<std::string>& log_box, std::int64_t stamp) {
  Json loom = Json::object();
  loom["v"] = 1;
  loom["updatedAt"] = stamp;
  // For a new bike the octane has already passed the 70 to 130 check, so null can arise here only
  // for other callers.
  if (octane) loom["octane"] = finite_or_null(*octane);
  if (tire_circ_mm) loom["tireCircMm"] = finite_or_null(*tire_circ_mm);
  if (ecu_part_number) loom["ecuPartNumber"] = clean_text(*ecu_part_number, 40);
  if (wrt_version) loom["wrtVersion"] = clean_text(*wrt_version, 20);
  if (log_box) loom["logBox"] = clean_text(*log_box, 60);
  return loom;
}

// A fault found midway drops the half-written record, so a caller gets either a whole document or
// one message.
Result<Json> check_bike_body(const NewBike& bike, const std::string& id, std::int64_t now_ms) {
  if (std::optional<std::string> fault = check_order_faults(bike)) return make_error(*fault);
  Json record = Json::object();
  record["id"] = id;
  // Only an absent name falls back to the model; a given one is used even when blank.
  record["name"] = clean_text(bike.name.value_or(bike.model), 60);
  record["make"] = clean_text(bike.make, 40);
  record["model"] = clean_text(bike.model, 60);
  if (bike.year) {
    record["year"] = *bike.year;
    record["years"] = fmt_int(*bike.year);
  }
  if (bike.lib_id) record["libId"] = clean_text(*bike.lib_id, 60);
  // The order decides which fault is reported first. A missing stock sprocket takes the fitted
  // one: front 17 with no stock front writes "stockF" 17 too. With neither given, the member is
  // left out.
  const std::array<std::pair<const char*, std::optional<double>>, 6> numbers = {{
      {"primary", bike.primary},
      {"front", bike.front},
      {"rear", bike.rear},
      {"stockF", bike.stock_front ? bike.stock_front : bike.front},
      {"stockR", bike.stock_rear ? bike.stock_rear : bike.rear},
      {"redline", bike.redline},
  }};
  for (const auto& [key, number] : numbers) {
    if (!number) continue;
    // The message uses the record's key, so a bad stock front is reported as "stockF".
    if (!is_positive(*number)) return make_error(std::string(key) + " must be a positive number");
    record[key] = *number;
  }
  // An empty gear list is no fault; the member is just left out.
  if (!bike.gears.empty()) record["gears"] = bike.gears;
  if (bike.tire) record["tire"] = *bike.tire;
  if (bike.chain) record["chain"] = chain_text(*bike.chain);
  record["drive"] = "chain";
  record["updatedAt"] = now_ms;
  // The extension, the record and the document share the one now_ms, so all three stamps agree on
  // a new bike.
  record["ext"] = {
      {"loom", build_loom_extension(bike.octane, bike.tire_circ_mm, bike.ecu_part_number,
                                    bike.wrt_version, bike.log_box, now_ms)}};
  // "active" repeats the record's id, so the document's active bike is the new one.
  return Json{{"active", id}, {"bikes", Json::array({std::move(record)})}, {"updatedAt", now_ms}};
}

}  // namespace gearloom
