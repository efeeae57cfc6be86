// The typed reading of a Garage bike record.
#include "engine/garage/bike_read.h"

#include <charconv>
#include <numbers>
#include <string>
#include <string_view>

#include "engine/garage/bike_json.h"
#include "engine/models/fuel_grade.h"

namespace gearloom {
namespace {

// Turns a loosely shaped bike record into a GarageBike and derives gearing figures from it.
// read_garage_bike takes each member through a reader that yields nothing on a bad value, then
// works out the circumference from the extension or the tire, and lists what is missing once the
// figures are settled. rpm_per_kmh_by_gear builds on overall_gear_ratios, and both give none when
// a figure they need is absent. write_garage_bike puts the typed bike into JSON for display.
constexpr double kMmPerInch = 25.4;

// "years" as a year: its first four bytes after trimming, read as a whole
// number with an optional sign ("2019-2022" gives 2019, "+999" gives 999).
std::optional<std::int64_t> year_from_years(const Json* years) {
  const std::optional<std::string> text = trimmed_text(years);
  if (!text || text->size() < 4) return std::nullopt;
  std::string_view digits = std::string_view(*text).substr(0, 4);
  bool negative = false;
  if (digits.front() == '+' || digits.front() == '-') {
    negative = digits.front() == '-';
    // Three bytes remain after a sign, so the loop below never runs on an empty text.
    digits.remove_prefix(1);
  }
  // Checked before from_chars, which would stop quietly at the first other byte: "20a9" must give
  // none, not 20.
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  std::int64_t year = 0;
  std::from_chars(digits.data(), digits.data() + digits.size(), year);
  return negative ? -year : year;
}

// A "year" written as a text of four digits and nothing else ("2021"), as
// some apps store it.
std::optional<std::int64_t> year_from_text(const Json* year) {
  const std::optional<std::string> text = trimmed_text(year);
  if (!text || text->size() != 4) return std::nullopt;
  for (const char c : *text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  std::int64_t value = 0;
  std::from_chars(text->data(), text->data() + text->size(), value);
  return value;
}

// A bad "year" does not end the search: "year": "abc" with "years": "2019-2022" still gives 2019.
std::optional<std::int64_t> read_year(const Json& bike) {
  if (const Json* year = find_member(bike, "year")) {
    if (std::optional<std::int64_t> whole = whole_i64(*year)) return whole;
    if (std::optional<std::int64_t> text = year_from_text(year)) return text;
  }
  return year_from_years(find_member(bike, "years"));
}

// Elements that are JSON numbers, in order; `positive_only` also drops 0 and
// below. A value that is not an array gives none.
std::optional<std::vector<double>> number_list(const Json* value, bool positive_only) {
  if (value == nullptr || !value->is_array()) return std::nullopt;
  std::vector<double> numbers;
  for (const Json& element : *value) {
    // Skipping closes the gap, so [2.6, "x", 1.9] gives two numbers and an index here need not
    // match the record's. An array without numbers gives an empty list, not none.
    if (!element.is_number()) continue;
    const double number = element.get<double>();
    if (positive_only && !(number > 0)) continue;
    numbers.push_back(number);
  }
  return numbers;
}

// The stock value steps in for a current one that is unusable as well as for one that is absent:
// "front": 0 with "stockF": 15 gives 15.
std::optional<double> positive_or_stock(const Json& bike, std::string_view key,
                                        std::string_view stock_key) {
  if (std::optional<double> current = positive_number(find_member(bike, key))) return current;
  return positive_number(find_member(bike, stock_key));
}

// The unloaded circumference of a tire size: two sidewalls of width x aspect
// on the rim; none unless every entry is a positive number.
std::optional<double> circumference_of_size(const std::vector<double>& tire) {
  // The caller must pass at least three entries, as the indexing below does not check. Entries
  // past the third are tested too, though the sum ignores them.
  for (const double entry : tire) {
    if (!is_positive(entry)) return std::nullopt;
  }
  const double width = tire[0];
  const double aspect = tire[1];
  const double rim = tire[2];
  // For [190, 50, 17] the sidewalls add 190 x 2 x 50 / 100 = 190 mm and the rim is 17 x 25.4 =
  // 431.8 mm, so 621.8 mm x pi gives about 1953.4 mm.
  return (width * 2 * aspect / 100 + rim * kMmPerInch) * std::numbers::pi;
}

// Figure and source are set together or not at all. A measured value ends the search, whatever the
// tire size says.
void read_circumference(GarageBike& bike, const Json* loom) {
  if (loom != nullptr) {
    if (std::optional<double> measured = positive_number(find_member(*loom, "tireCircMm"))) {
      bike.tire_circ_mm = measured;
      bike.tire_circ_source = kMeasuredCircSource;
      return;
    }
  }
  if (!bike.tire) return;
  if (std::optional<double> circ = circumference_of_size(*bike.tire)) {
    bike.tire_circ_mm = circ;
    bike.tire_circ_source = kTireSizeCircSource;
  }
}

std::vector<std::string> list_missing(const GarageBike& bike) {
  std::vector<std::string> missing;
  if (!bike.primary) missing.emplace_back("primary");
  if (bike.gears.empty()) missing.emplace_back("gears");
  if (!bike.front) missing.emplace_back("front");
  if (!bike.rear) missing.emplace_back("rear");
  // Asks for the circumference, not the size: a measured one satisfies it without any "tire",
  // while a tire of [0, 50, 17] is kept on the bike and still listed here.
  if (!bike.tire_circ_mm) missing.emplace_back("tire");
  if (!bike.octane) missing.emplace_back("octane");
  return missing;
}

Json text_or_null(const std::optional<std::string>& text) {
  return text ? Json(*text) : Json(nullptr);
}

Json number_or_null(const std::optional<double>& number) {
  return number ? Json(*number) : Json(nullptr);
}

}  // namespace

GarageBike read_garage_bike(const Json& record) {
  GarageBike bike;
  bike.id = trimmed_text(find_member(record, "id")).value_or("");
  bike.name = non_empty_text(find_member(record, "name"));
  bike.make = trimmed_text(find_member(record, "make")).value_or("");
  bike.model = trimmed_text(find_member(record, "model")).value_or("");
  bike.year = read_year(record);
  bike.lib_id = non_empty_text(find_member(record, "libId"));
  bike.primary = positive_number(find_member(record, "primary"));
  // Absent gears and gears without a usable number both become an empty list, which is how the
  // functions below recognise missing gears.
  bike.gears = number_list(find_member(record, "gears"), true).value_or(std::vector<double>{});
  bike.front = positive_or_stock(record, "front", "stockF");
  bike.rear = positive_or_stock(record, "rear", "stockR");
  // Zeros and negatives are kept, since dropping one would move the next entry into its place,
  // such as a rim read as the aspect. circumference_of_size refuses them later.
  std::optional<std::vector<double>> tire = number_list(find_member(record, "tire"), false);
  if (tire && tire->size() >= 3) bike.tire = std::move(tire);
  bike.redline = positive_number(find_member(record, "redline"));
  const Json* loom = find_path(record, {"ext", "loom"});
  if (loom != nullptr) {
    bike.ecu_part_number = non_empty_text(find_member(*loom, "ecuPartNumber"));
    bike.wrt_version = non_empty_text(find_member(*loom, "wrtVersion"));
    bike.log_box = non_empty_text(find_member(*loom, "logBox"));
  }
  const Json* updated = find_member(record, "updatedAt");
  // A missing stamp and one that is not a whole number both read as 0.
  bike.updated_at = updated != nullptr ? whole_i64(*updated).value_or(0) : 0;
  // Needs bike.tire, so it runs after the tire is read.
  read_circumference(bike, loom);
  if (std::optional<BikeOctane> octane = read_bike_octane(record)) {
    bike.octane = octane->octane;
    bike.octane_source = std::move(octane->source);
  }
  // Must stay last: it looks at the finished figures, the circumference and octane included.
  bike.missing = list_missing(bike);
  return bike;
}

std::optional<std::vector<double>> overall_gear_ratios(const GarageBike& bike) {
  if (!bike.primary || !bike.front || !bike.rear || bike.gears.empty()) return std::nullopt;
  std::vector<double> overall;
  overall.reserve(bike.gears.size());
  for (const double gear : bike.gears)
    overall.push_back(gear * *bike.primary * *bike.rear / *bike.front);
  return overall;
}

std::optional<std::vector<double>> rpm_per_kmh_by_gear(const GarageBike& bike) {
  if (!bike.tire_circ_mm) return std::nullopt;
  std::optional<std::vector<double>> values = overall_gear_ratios(bike);
  if (!values) return std::nullopt;
  // At 1 km/h the bike covers 1,000,000 mm in 60 minutes. Dividing by the circumference gives
  // wheel turns per minute: an overall ratio of 11.4 on 2000 mm gives 11,400,000 / 120,000 = 95
  // rpm.
  const double divisor = 60 * *bike.tire_circ_mm;
  for (double& value : *values) value = value * 1'000'000 / divisor;
  return values;
}

// These names differ from the record's ("lib_id" for "libId", loom details at the top level), so
// the result must not be read back as a record.
Json write_garage_bike(const GarageBike& bike) {
  Json out = Json::object();
  out["id"] = bike.id;
  out["name"] = text_or_null(bike.name);
  out["make"] = bike.make;
  out["model"] = bike.model;
  out["year"] = bike.year ? Json(*bike.year) : Json(nullptr);
  out["lib_id"] = text_or_null(bike.lib_id);
  out["primary"] = number_or_null(bike.primary);
  out["gears"] = bike.gears;
  out["front"] = number_or_null(bike.front);
  out["rear"] = number_or_null(bike.rear);
  out["tire"] = bike.tire ? Json(*bike.tire) : Json(nullptr);
  out["tire_circ_mm"] = number_or_null(bike.tire_circ_mm);
  out["tire_circ_source"] = text_or_null(bike.tire_circ_source);
  out["redline"] = number_or_null(bike.redline);
  out["octane"] = number_or_null(bike.octane);
  out["octane_source"] = text_or_null(bike.octane_source);
  out["ecu_part_number"] = text_or_null(bike.ecu_part_number);
  out["wrt_version"] = text_or_null(bike.wrt_version);
  out["log_box"] = text_or_null(bike.log_box);
  out["updated_at"] = bike.updated_at;
  out["missing"] = bike.missing;
  return out;
}

}  // namespace gearloom
