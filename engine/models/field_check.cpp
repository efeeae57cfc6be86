// The checks of each kind of garage field.
#include "engine/models/field_check.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "engine/core/fmt.h"
#include "engine/core/numtext.h"
#include "engine/core/text.h"
#include "engine/models/camhead_catalog.h"

namespace gearloom {
namespace {

// Decides what one edited garage value becomes: a refusal, a cleared field or a normalised value
// to store. check_field_edits handles blank values first and then picks a checker by the field's
// type. Numbers share one path, in which read_field_number parses, check_number_range tests the
// limits, and round_to_4_places and normalize_number fix the stored form. Lists and rows repeat
// that path for each number and stop at the first refusal, so no partly checked value gets out.
// Nothing here changes the field or the incoming value.
constexpr std::size_t kDefaultTextMax = 80;
constexpr std::size_t kDefaultCellMax = 60;
constexpr std::size_t kPickTextMax = 64;

// Zero and false are not blank, so they are checked and stored, while null and blank text clear a
// field or leave a cell out.
bool is_blank_value(const Json& value) {
  return value.is_null() || (value.is_string() && is_blank(value.get_ref<const std::string&>()));
}

Error refuse(std::string_view label, std::string_view what) {
  return make_error(std::string(label) + ": " + std::string(what));
}

// A count from a float limit: the fraction dropped, negatives 0, saturating.
std::size_t count_from(double limit) {
  // Written as a negated test so that NaN, which fails every comparison, also gives 0 and never
  // reaches the cast.
  if (!(limit > 0)) return 0;
  // As a double this literal is 2^64, one past the largest 64-bit count. Casting a value that
  // large would be undefined behaviour, so it is caught before the cast.
  if (limit >= 18446744073709551615.0) return std::numeric_limits<std::size_t>::max();
  return static_cast<std::size_t>(limit);
}

// A whole float as a signed 64-bit integer, saturating at its limits.
std::int64_t saturate_i64(double whole) {
  // The literal rounds to 2^63 as a double, so >= also catches 2^63 itself, which does not fit in
  // a signed 64-bit integer.
  if (whole >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
  if (whole <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(whole);
}

// Looks at decoded scalars, not bytes: 0x80 to 0x9F also occur as continuation bytes inside
// ordinary UTF-8 letters, and a byte test would refuse those letters. An invalid byte is stepped
// over singly, so the loop always moves forward.
bool has_control_character(std::string_view text) {
  while (!text.empty()) {
    const Utf8Step step = decode_utf8_front(text);
    if (step.valid && (step.scalar <= 0x1F || (step.scalar >= 0x7F && step.scalar <= 0x9F))) {
      return true;
    }
    text.remove_prefix(step.valid ? step.length : 1);
  }
  return false;
}

bool is_list_separator(char32_t c) { return c == ',' || c == ';' || c == '/'; }

// Pieces of a text cut at every scalar the predicate names.
template <class IsSeparator>
std::vector<std::string_view> cut_pieces(std::string_view text, IsSeparator is_separator) {
  // For "180/55" cut at "/", the scalar at 3 closes the piece "180" and moves start to 4, and the
  // tail after the loop adds "55". Neighbouring separators give empty pieces, which the callers
  // drop. The pieces are views into the text, so the text must outlive them.
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    const Utf8Step step = decode_utf8_front(text.substr(at));
    const std::size_t length = step.valid ? step.length : 1;
    if (step.valid && is_separator(step.scalar)) {
      pieces.push_back(text.substr(start, at - start));
      start = at + length;
    }
    at += length;
  }
  pieces.push_back(text.substr(start));
  return pieces;
}

FieldOutcome check_num(const Field& field, const Json& value) {
  const std::optional<double> x = read_field_number(value);
  if (!x) return refuse(field.label, "enter a number");
  // The range is tested on the number as sent, before rounding: with a maximum of 10, 10.00001 is
  // refused although it would round to 10.
  if (auto out_of_range = check_number_range(field.label, *x, field.min, field.max)) {
    return std::move(*out_of_range);
  }
  if (!field.whole) return std::optional<Json>(normalize_number(round_to_4_places(*x)));
  const double whole = std::round(*x);
  // The tolerance lets through tiny floating-point error: 5.0000000001 is stored as 5, but 5.01 is
  // refused.
  if (std::fabs(*x - whole) > 1e-9) return refuse(field.label, "enter a whole number");
  return std::optional<Json>(Json(saturate_i64(whole)));
}

FieldOutcome check_text(const Field& field, const Json& value) {
  const std::string text = value.is_string()
                               ? std::string(trim_ws(value.get_ref<const std::string&>()))
                               : write_json(value);
  if (has_control_character(text)) return refuse(field.label, "no control characters");
  // For a text field, max is a length in characters, not a numeric bound. Text that is too long is
  // cut to it, not refused.
  const std::size_t limit = field.max ? count_from(*field.max) : kDefaultTextMax;
  return std::optional<Json>(Json(truncate_chars(text, limit)));
}

FieldOutcome check_enum(const Field& field, const Json& value) {
  if (!value.is_string()) return refuse(field.label, "pick one of the options");
  const auto& text = value.get_ref<const std::string&>();
  // The match is exact, including letter case, and only the option's first half is compared; the
  // second half, its label, is not accepted as a value.
  for (const auto& [option, label] : field.options) {
    if (option == text) return std::optional<Json>(value);
  }
  return refuse(field.label, "'" + text + "' is not one of the options");
}

FieldOutcome check_bool(const Field& field, const Json& value) {
  if (value.is_boolean()) return std::optional<Json>(value);
  if (value == "true") return std::optional<Json>(Json(true));
  if (value == "false") return std::optional<Json>(Json(false));
  return refuse(field.label, "yes or no");
}

bool tire_in_bounds(const std::vector<Json>& items) {
  // Only the first three items are read, as width, aspect and rim. The number test comes before
  // get<double>() because a field that allows nulls can leave null among them.
  if (items.size() < 3) return false;
  for (std::size_t i = 0; i < 3; ++i) {
    if (!items[i].is_number()) return false;
  }
  const double width = items[0].get<double>();
  const double aspect = items[1].get<double>();
  const double rim = items[2].get<double>();
  return width >= 60 && width <= 400 && aspect >= 20 && aspect <= 100 && rim >= 10 && rim <= 23;
}

FieldOutcome check_nums(const Field& field, const Json& value) {
  std::vector<Json> items;
  if (value.is_array()) {
    items.assign(value.begin(), value.end());
  } else if (value.is_string()) {
    const auto& text = value.get_ref<const std::string&>();
    // Text is only cut up here. The pieces are still texts, and the loop below parses them just as
    // it does texts inside an array.
    items = field.key == "tire" ? split_tire_text(text) : split_number_list(text);
  } else {
    return refuse(field.label, "a list of numbers");
  }
  for (Json& item : items) {
    if (is_blank_value(item)) {
      if (!field.nulls) return refuse(field.label, "every value must be a number");
      // An inner gap is kept as null so that the values after it keep their positions.
      item = nullptr;
      continue;
    }
    const std::optional<double> x = read_field_number(item);
    if (!x) return refuse(field.label, "every value must be a number");
    if (auto out_of_range = check_number_range(field.label, *x, field.min, field.max)) {
      return std::move(*out_of_range);
    }
    item = normalize_number(round_to_4_places(*x));
  }
  // Trailing nulls hold no position for a later value, so they go before the lengths are tested:
  // [10, null, 12, null] becomes [10, null, 12] and counts as three.
  if (field.nulls) {
    while (!items.empty() && items.back().is_null()) items.pop_back();
  }
  // Tested before min_len, so an emptied list clears the field instead of being refused as too
  // short.
  if (items.empty()) return std::optional<Json>();
  if (field.min_len && items.size() < *field.min_len) {
    return refuse(field.label, "needs " + fmt_uint(*field.min_len) + " values");
  }
  if (field.max_len && items.size() > *field.max_len) {
    return refuse(field.label, "at most " + fmt_uint(*field.max_len) + " values");
  }
  if (field.key == "tire" && !tire_in_bounds(items)) {
    return make_error("Rear tire: width 60-400 mm, aspect 20-100 %, rim 10-23 in");
  }
  return std::optional<Json>(Json(std::move(items)));
}

// One element of a "rows" value: the checked row (possibly empty) or a refusal.
Result<Json> check_row(const Field& field, const Json& element) {
  if (!element.is_object()) return refuse(field.label, "each row is a set of values");
  // Looks at all members of the element, also those no column names. Required cells are demanded
  // only when something is filled in, so a wholly blank row passes as an empty object, which
  // check_rows drops.
  const bool has_value = std::any_of(element.begin(), element.end(),
                                     [](const Json& member) { return !is_blank_value(member); });
  Json row = Json::object();
  for (const Col& col : field.cols) {
    const auto it = element.find(col.k);
    // The conditional makes a temporary Json, null for a missing cell, and binding it to a const
    // reference keeps it alive for this pass of the loop.
    const Json& cell = it == element.end() ? Json() : *it;
    if (is_blank_value(cell)) {
      if (col.required && has_value) {
        return refuse(field.label, col.label + " is required on every row");
      }
      // A blank cell is left out of the row, not stored as null, so a row without filled cells
      // stays empty.
      continue;
    }
    if (col.type == "text") {
      const std::string text = cell.is_string()
                                   ? std::string(trim_ws(cell.get_ref<const std::string&>()))
                                   : std::string();
      row[col.k] = truncate_chars(text, col.max ? count_from(*col.max) : kDefaultCellMax);
      continue;
    }
    const std::optional<double> x = read_field_number(cell);
    if (!x) return refuse(field.label, col.label + " must be a number");
    if (auto out_of_range =
            check_number_range(field.label + " " + col.label, *x, col.min, col.max)) {
      return std::move(*out_of_range);
    }
    row[col.k] = normalize_number(round_to_4_places(*x));
  }
  return row;
}

// A missing or non-numeric member counts as 0, which gives every row a key and the sort a
// consistent order.
double sort_key(const Json& row, const std::string& member) {
  const auto it = row.find(member);
  return it != row.end() && it->is_number() ? it->get<double>() : 0.0;
}

const Json* sort_member(const Json& row, const std::string& member) {
  const auto it = row.find(member);
  return it == row.end() ? nullptr : &*it;
}

// Sorted by the member (finite keys: cells are checked numbers or 0), the
// first of each run of equal members kept.
std::vector<Json> sort_unique_rows(std::vector<Json> rows, const std::string& member) {
  // The sort has to be stable, since the first of equal rows is the one kept. Rows (3000, 8),
  // (2000, 5), (3000, 9) sorted by their first number become (2000, 5), (3000, 8).
  std::stable_sort(rows.begin(), rows.end(), [&](const Json& a, const Json& b) {
    return sort_key(a, member) < sort_key(b, member);
  });
  std::vector<Json> kept;
  kept.reserve(rows.size());
  for (Json& row : rows) {
    if (!kept.empty()) {
      const Json* previous = sort_member(kept.back(), member);
      const Json* current = sort_member(row, member);
      // Compares the members themselves, not their sort keys: a row without the member sorts as 0
      // but is not a duplicate of a row that holds 0.
      const bool same =
          previous == nullptr ? current == nullptr : current != nullptr && *previous == *current;
      if (same) continue;
    }
    kept.push_back(std::move(row));
  }
  return kept;
}

FieldOutcome check_rows(const Field& field, const Json& value) {
  if (!value.is_array()) return refuse(field.label, "a list of rows");
  std::vector<Json> rows;
  for (const Json& element : value) {
    auto row = check_row(field, element);
    if (!row) return std::move(row).take_error();
    if (!row.value().empty()) rows.push_back(std::move(row).value());
  }
  // Blank rows are already gone here, but duplicates are not, so rows that sort_unique_rows would
  // drop still count towards the limit.
  if (field.max_rows && rows.size() > *field.max_rows) {
    return refuse(field.label, "at most " + fmt_uint(*field.max_rows) + " rows");
  }
  if (field.sort_by) rows = sort_unique_rows(std::move(rows), *field.sort_by);
  if (rows.empty()) return std::optional<Json>();
  return std::optional<Json>(Json(std::move(rows)));
}

Json pick_member(const std::optional<std::string>& text) {
  return text ? Json(*text) : Json(nullptr);
}

FieldOutcome check_camhead(const Json& value) {
  const Error no_bike = make_error("Cam / head pick: pick a catalog bike");
  if (!value.is_object()) return no_bike;
  auto bike_id = read_pick_text(value, "bike");
  if (!bike_id) return std::move(bike_id).take_error();
  if (!bike_id.value()) return no_bike;
  const CatBike* bike = find_catalog_bike_by_id(*bike_id.value());
  if (bike == nullptr) {
    return make_error("Cam / head pick: '" + *bike_id.value() + "' is not in the catalog");
  }
  // All three texts are read before any catalogue lookup, so a malformed port is reported ahead of
  // an unlisted grind.
  auto grind = read_pick_text(value, "grind");
  if (!grind) return std::move(grind).take_error();
  auto cut = read_pick_text(value, "cut");
  if (!cut) return std::move(cut).take_error();
  auto port = read_pick_text(value, "port");
  if (!port) return std::move(port).take_error();
  if (grind.value() && find_grind(*bike, *grind.value()) == nullptr) {
    return make_error("Cam / head pick: grind '" + *grind.value() + "' is not listed for " +
                      bike->id);
  }
  if (cut.value() && find_cut(*bike, *cut.value()) == nullptr) {
    return make_error("Cam / head pick: head cut '" + *cut.value() + "' is not listed for " +
                      bike->id);
  }
  if (port.value() && find_porting(*bike, *port.value()) == nullptr) {
    return make_error("Cam / head pick: porting '" + *port.value() + "' is not listed for " +
                      bike->id);
  }
  // A bike alone is no pick: without a grind, cut or port the field is cleared.
  if (!grind.value() && !cut.value() && !port.value()) return std::optional<Json>();
  Json pick = {{"bike", bike->id},
               {"cut", pick_member(cut.value())},
               {"grind", pick_member(grind.value())},
               {"port", pick_member(port.value())}};
  return std::optional<Json>(std::move(pick));
}

}  // namespace

FieldOutcome check_field_edits(const Field& field, const Json& value) {
  // Done before the type is looked at, so blank input clears a field of any type and the checkers
  // below are never given a blank value.
  if (is_blank_value(value)) return std::optional<Json>();
  const std::string& type = field.type;
  if (type == "num") return check_num(field, value);
  if (type == "text") return check_text(field, value);
  if (type == "enum") return check_enum(field, value);
  if (type == "bool") return check_bool(field, value);
  if (type == "nums") return check_nums(field, value);
  if (type == "rows") return check_rows(field, value);
  if (type == "camhead") return check_camhead(value);
  return refuse(field.label, "unknown field type " + type);
}

std::optional<Error> check_number_range(std::string_view label, double x, std::optional<double> min,
                                        std::optional<double> max) {
  const double low = min.value_or(std::numeric_limits<double>::lowest());
  const double high = max.value_or(std::numeric_limits<double>::max());
  if (x >= low && x <= high) return std::nullopt;
  return make_error(std::string(label) + ": " + fmt_num(x) + " is out of range (" +
                    (min ? fmt_num(*min) : std::string()) + " to " +
                    (max ? fmt_num(*max) : std::string()) + ")");
}

Json normalize_number(double x) {
  if (!std::isfinite(x)) return nullptr;
  // Below 1e15 the cast to a 64-bit integer is in range and exact, so 5500.0 is stored as 5500
  // while 12.5 stays a float.
  if (std::fabs(x) < 1e15 && x == std::trunc(x)) return Json(static_cast<std::int64_t>(x));
  return Json(x);
}

double round_to_4_places(double x) {
  // For 12.34567 this gives 123456.7, which rounds to 123457 and comes back as 12.3457. If the
  // scaling overflows to infinity, x is returned as it was.
  const double scaled = x * 10000.0;
  if (!std::isfinite(scaled) || std::fabs(scaled) >= 4503599627370496.0)
    return x;  // 2^52: whole already
  return std::round(scaled) / 10000.0;
}

std::optional<double> read_field_number(const Json& value) {
  std::optional<double> number;
  if (value.is_number()) {
    number = value.get<double>();
  } else if (value.is_string()) {
    number = parse_plain_number(trim_ws(value.get_ref<const std::string&>()));
  }
  // The finite test covers both sources, so callers can round and compare the result without
  // testing it again.
  if (number && !std::isfinite(*number)) return std::nullopt;
  return number;
}

std::vector<Json> split_number_list(std::string_view text) {
  std::vector<Json> items;
  for (std::string_view piece : cut_pieces(
           text, [](char32_t c) { return is_list_separator(c) || is_white_space_scalar(c); })) {
    // Dropping empty pieces means a typed gap holds no place: "1,,3" gives two items. Only an
    // array can carry a blank position into check_nums.
    if (!piece.empty()) items.emplace_back(std::string(piece));
  }
  return items;
}

std::vector<Json> split_tire_text(std::string_view text) {
  std::vector<Json> items;
  // "180/55R17" and "180-55-17" both give "180", "55" and "17". As "-" is a separator, a minus
  // sign never reaches the number parser from here.
  for (std::string_view piece :
       cut_pieces(text, [](char32_t c) { return c == '/' || c == '-' || c == 'R' || c == 'r'; })) {
    const std::string_view trimmed = trim_ws(piece);
    if (!trimmed.empty()) items.emplace_back(std::string(trimmed));
  }
  return items;
}

Result<std::optional<std::string>> read_pick_text(const Json& pick, std::string_view name) {
  const auto it = pick.find(name);
  if (it == pick.end() || it->is_null() || *it == "") return std::optional<std::string>();
  // The limit counts Unicode scalars, not bytes, so 64 two-byte letters still fit.
  if (it->is_string() && count_scalars(it->get_ref<const std::string&>()) <= kPickTextMax) {
    return std::optional<std::string>(it->get<std::string>());
  }
  return make_error("Cam / head pick: bad " + std::string(name));
}

}  // namespace gearloom
