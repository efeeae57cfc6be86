// Preset names read as bikes, and the preset that fits a bike.
#include "engine/models/preset_match.h"

#include <charconv>
#include <limits>

#include "engine/core/text.h"

namespace gearloom {
namespace {

// Splits a preset label into make, model and a year range, and picks the preset whose parts fit a
// given bike. match_spark_preset parses every label again on each call, then requires an equal
// make key, a fitting model key and a year inside the range, with the rank settling between
// several fits. A year text that cannot be read leaves its bound empty, which years_fit treats as
// open. The returned pointer refers into the caller's span and lasts only as long as the presets
// do.
constexpr std::string_view kRemarkSeparator = " \u2014 ";  // em dash
constexpr std::string_view kEnDash = "\u2013";
constexpr std::string_view kAlternativeSeparator = " / ";

std::string_view before_first(std::string_view text, std::string_view separator) {
  // Without the separator, find gives npos and substr returns the whole text.
  return text.substr(0, text.find(separator));
}

// Both years of a range split at the first `dash`; none when there is none.
std::optional<std::pair<std::optional<std::int64_t>, std::optional<std::int64_t>>> read_range(
    std::string_view years, std::string_view dash) {
  const std::size_t at = years.find(dash);
  if (at == std::string_view::npos) return std::nullopt;
  const std::optional<std::int64_t> from = parse_label_year(years.substr(0, at), std::nullopt);
  // The first year is passed on so that a short second year can borrow its century: "2017–19"
  // gives 2017 and 2019.
  return std::pair{from, parse_label_year(years.substr(at + dash.size()), from)};
}

void read_years(std::string_view years, PresetBikeMatch& match) {
  if (years.empty()) return;
  if (years.back() == '+') {
    // Only the lower bound is set, so "2020+" fits 2020 and every later year.
    match.year_from = parse_label_year(years.substr(0, years.size() - 1), std::nullopt);
    return;
  }
  auto range = read_range(years, kEnDash);
  // The hyphen is tried only when the text has no en dash.
  if (!range) range = read_range(years, "-");
  if (range) {
    match.year_from = range->first;
    match.year_to = range->second;
    return;
  }
  match.year_from = parse_label_year(years, std::nullopt);
  // A lone year is both bounds, so "(2019)" fits 2019 and nothing else.
  match.year_to = match.year_from;
}

// The preset's model fits the given model key: the whole model, its first
// " / " alternative, or a prefix of the given key. A prefix ending in "rr"
// does not fit a key that goes on with "r" (a CBR1000RR-R is no CBR1000RR).
bool model_fits(std::string_view wanted, std::string_view preset_model) {
  // For "ZX-10R / ZX-10RR" the full key is "zx10rzx10rr" and the first alternative is "zx10r". A
  // bike key "zx10rabs" then fits through the prefix test. Without a separator both keys are the
  // same.
  const std::string full = name_key(preset_model);
  const std::string first = name_key(before_first(preset_model, kAlternativeSeparator));
  if (wanted == full || wanted == first) return true;
  if (!wanted.starts_with(first)) return false;
  const bool rr_then_r = first.size() >= 2 && first.ends_with("rr") &&
                         wanted.size() > first.size() && wanted[first.size()] == 'r';
  return !rr_then_r;
}

bool years_fit(const PresetBikeMatch& match, std::optional<std::int64_t> known) {
  if (!known) return !match.year_from && !match.year_to;
  const std::int64_t year = *known;
  // Both ends are inclusive and a missing bound is open, so a preset that names no years fits
  // every known year.
  if (match.year_from && year < *match.year_from) return false;
  if (match.year_to && year > *match.year_to) return false;
  return true;
}

int preset_rank(const Preset& preset) {
  // The search is case-sensitive and covers the full name, including any remark that
  // parse_preset_label cuts off. Ranks start at 1 so that either one beats the initial 0 in
  // match_spark_preset.
  return preset.name.find("sourced") != std::string::npos ? 2 : 1;
}

Json year_or_null(const std::optional<std::int64_t>& year) {
  return year ? Json(*year) : Json(nullptr);
}

}  // namespace

std::string name_key(std::string_view text) {
  std::string key;
  key.reserve(text.size());
  for (char c : text) {
    if (c == ' ' || c == '\t' || c == '-' || c == '/') continue;
    // Only ASCII letters are folded; the bytes of other characters, an en dash among them, stay in
    // the key.
    key.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  }
  return key;
}

std::optional<std::int64_t> parse_label_year(std::string_view text,
                                             std::optional<std::int64_t> year_before) {
  text = trim_ws(text);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    // One sign is removed here, so a second one fails the digit test below and the text gives
    // none.
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  std::uint64_t digits = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), digits);
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  // The digits are held to the signed maximum before the sign is applied, so neither the cast nor
  // the negation can overflow.
  if (ec != std::errc() || end != text.data() + text.size() || digits > kMax) return std::nullopt;
  const std::int64_t value =
      negative ? -static_cast<std::int64_t>(digits) : static_cast<std::int64_t>(digits);
  if (value >= 100) return value;
  // Integer division drops the last two digits: after 1995 the century is 1900, so 98 becomes
  // 1998. With no earlier year, 17 becomes 2017.
  const std::int64_t century = year_before ? *year_before / 100 * 100 : 2000;
  std::int64_t year = 0;
  // The earlier year may lie close to the int64 limit, where adding up to 99 to its century can
  // overflow.
  if (__builtin_add_overflow(value, century, &year)) return std::nullopt;
  return year;
}

PresetBikeMatch parse_preset_label(std::string_view name) {
  const std::string_view head = before_first(name, kRemarkSeparator);
  std::string_view before = head;
  std::string_view years;
  if (const std::size_t open = head.find('('); open != std::string_view::npos) {
    before = head.substr(0, open);
    years = head.substr(open + 1);
    while (!years.empty() && years.back() == ')') years.remove_suffix(1);
    years = trim_ws(years);
  }
  before = trim_ws(before);

  PresetBikeMatch match;
  // The make is the first word and the model is the rest, so "Honda CBR1000RR (2017–19)" gives
  // "Honda" and "CBR1000RR". A label of one word is all make and leaves the model empty.
  const std::size_t blank = before.find(' ');
  match.make = std::string(before.substr(0, blank));
  if (blank != std::string_view::npos) match.model = std::string(trim_ws(before.substr(blank + 1)));
  read_years(years, match);
  return match;
}

const Preset* match_spark_preset(std::span<const Preset> presets, std::optional<std::int64_t> year,
                                 std::string_view make, std::string_view model) {
  const std::string make_key = name_key(make);
  const std::string model_key = name_key(model);
  const Preset* best = nullptr;
  int best_rank = 0;
  for (const Preset& preset : presets) {
    const PresetBikeMatch bike = parse_preset_label(preset.name);
    // A label without a model has to be skipped, because an empty key is a prefix of every model
    // and would fit them all.
    if (name_key(bike.make) != make_key || bike.model.empty()) continue;
    if (!model_fits(model_key, bike.model) || !years_fit(bike, year)) continue;
    const int rank = preset_rank(preset);
    // The strict comparison keeps the earlier of equal ranks: fits ranked 1, 2, 2 return the
    // second.
    if (rank > best_rank) {
      best = &preset;
      best_rank = rank;
    }
  }
  return best;
}

Json write_preset_bike_match(const PresetBikeMatch& match) {
  return {{"make", match.make},
          {"model", match.model},
          {"year_from", year_or_null(match.year_from)},
          {"year_to", year_or_null(match.year_to)}};
}

}  // namespace gearloom
