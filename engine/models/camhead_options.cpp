// Catalogue matching and the option lists of one catalogue bike.
#include "engine/models/camhead_options.h"

#include <cmath>
#include <limits>
#include <vector>

#include "engine/core/fmt.h"
#include "engine/core/text.h"

namespace gearloom {
namespace {

// Matches a bike's make, model and year to a catalogue entry and builds the option lists shown for
// it. Names on both sides are compared as compact keys, so case, spaces and punctuation don't
// matter; one model text yields several candidate keys, and sharing any one of them is enough. The
// year then narrows the match in find_catalog_bike and later sorts grinds into offered and hidden
// ones in list_camhead_options. The catalogue is only read.
constexpr std::string_view kEnDash = "\u2013";
constexpr std::string_view kMiddleDot = "\u00b7";

// The model with every parenthesised part removed, nesting included.
std::string strip_parentheses(std::string_view model) {
  std::string clean;
  std::size_t depth = 0;
  for (const char c : model) {
    if (c == '(') {
      ++depth;
    } else if (c == ')') {
      // The guard keeps a stray ")" from wrapping the unsigned depth, which would drop the rest of
      // the model. An unclosed "(" does drop everything after it.
      if (depth > 0) --depth;
    } else if (depth == 0) {
      clean += c;
    }
  }
  return clean;
}

// Collects the whole model, the part before the first slash, and each piece between commas,
// slashes and white space. "AB-1/AB-1S (EU)" gives "ab1ab1s", "ab1", "ab1" and "ab1s"; the repeat
// is harmless because shares_key only looks for one match.
std::vector<std::string> model_keys(std::string_view model) {
  const std::string clean = strip_parentheses(model);
  std::vector<std::string> keys;
  auto add = [&keys](std::string_view piece) {
    std::string key = compact_key(piece);
    if (!key.empty()) keys.push_back(std::move(key));
  };
  add(clean);
  // Keeps spaced names whole: "AB 1/AB 2" gives "ab1" here, while the splitting below gives only
  // "ab", "1", "ab" and "2". Without a slash, find returns npos and the whole text is added again.
  add(std::string_view(clean).substr(0, clean.find('/')));
  std::string_view rest = clean;
  std::size_t start = 0;
  std::size_t at = 0;
  while (at < rest.size()) {
    const Utf8Step step = decode_utf8_front(rest.substr(at));
    // An invalid byte counts as one step, so the loop moves on and ends even on broken UTF-8.
    const std::size_t length = step.valid ? step.length : 1;
    if (step.valid &&
        (step.scalar == ',' || step.scalar == '/' || is_white_space_scalar(step.scalar))) {
      add(rest.substr(start, at - start));
      start = at + length;
    }
    at += length;
  }
  add(rest.substr(start));
  return keys;
}

bool shares_key(const CatBike& bike, const std::vector<std::string>& keys) {
  for (const std::string& own : bike.keys) {
    for (const std::string& key : keys) {
      if (own == key) return true;
    }
  }
  return false;
}

bool holds_year(std::pair<std::int64_t, std::int64_t> range, std::int64_t year) {
  return year >= range.first && year <= range.second;
}

std::string lift_text(const std::optional<CamSide>& side) {
  if (side && side->lift) return fmt_num(side->lift->v);
  return std::string(kEnDash);
}

std::string duration_text(const std::optional<CamSide>& side) {
  if (!side || !side->dur) return std::string(kEnDash);
  std::string text = fmt_num(side->dur->v) + "\u00b0";
  if (side->dur->at) text += " " + *side->dur->at;
  return text;
}

std::string grind_label(const Grind& grind) {
  // One side with a duration is enough to show the pair; the other side then appears as a dash.
  const bool has_duration = (grind.inn && grind.inn->dur) || (grind.ex && grind.ex->dur);
  std::string label = grind.vendor + " " + grind.pn.value_or("");
  if (grind.name) label += " " + *grind.name;
  label += " " + std::string(kMiddleDot) + " lift " + lift_text(grind.inn) + "/" +
           lift_text(grind.ex) + " mm";
  if (has_duration) {
    label += " " + std::string(kMiddleDot) + " " + duration_text(grind.inn) + "/" +
             duration_text(grind.ex);
  }
  return label;
}

Json optional_text(const std::optional<std::string>& text) {
  return text ? Json(*text) : Json(nullptr);
}

}  // namespace

std::string compact_key(std::string_view text) {
  std::string key;
  while (!text.empty()) {
    const Utf8Step step = decode_utf8_front(text);
    text.remove_prefix(step.valid ? step.length : 1);
    if (!step.valid) continue;
    const char32_t c = step.scalar;
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      key += static_cast<char>(c);
    } else if (c >= 'A' && c <= 'Z') {
      key += static_cast<char>(c - 'A' + 'a');
    } else if (c == 0x0130) {  // capital I with dot above
      key += 'i';
    } else if (c == 0x212A) {  // Kelvin sign
      key += 'k';
    }
  }
  return key;
}

const CatBike* find_catalog_bike(std::string_view make, std::string_view model,
                                 std::optional<std::int64_t> year) {
  const std::string make_key = compact_key(make);
  const std::vector<std::string> keys = model_keys(model);
  // A model that is empty, or wholly in parentheses, has no keys and can match nothing, so the
  // catalogue isn't even loaded.
  if (keys.empty()) return nullptr;
  const CatBike* only = nullptr;
  std::size_t candidates = 0;
  for (const CatBike& bike : load_camhead_catalog()) {
    if (!shares_key(bike, keys)) continue;
    if (!make_key.empty() && compact_key(bike.make) != make_key) continue;
    if (year) {
      // With a year, candidates are never counted, so when no range holds it the loop ends with a
      // count of zero and the result is nullptr.
      if (holds_year(bike.y, *year)) return &bike;
      continue;
    }
    ++candidates;
    only = &bike;
  }
  // Without a year, two matching entries are ambiguous, and none is returned rather than a guess.
  return candidates == 1 ? only : nullptr;
}

Json list_camhead_options(const CatBike& bike, std::optional<std::int64_t> year) {
  Json grinds = Json::array();
  Json hidden = Json::array();
  for (const Grind& grind : bike.grinds) {
    // A grind is hidden only when both years are known. For a 2015 bike, a grind listed for 2008
    // to 2012 goes to `hidden` with the reason; one without a range is offered.
    if (year && grind.fit_y && !holds_year(*grind.fit_y, *year)) {
      hidden.push_back(
          {{"id", grind.id},
           {"why", "vendor lists " + fmt_int(grind.fit_y->first) + std::string(kEnDash) +
                       fmt_int(grind.fit_y->second) + ", your bike is " + fmt_int(*year)}});
      continue;
    }
    grinds.push_back(
        {{"fit", optional_text(grind.fit)}, {"id", grind.id}, {"label", grind_label(grind)}});
  }
  Json cuts = Json::array();
  Json stock_cr = nullptr;
  if (bike.head.cr) {
    // A missing or non-finite figure leaves stock_cr null.
    if (bike.head.cr->cr && std::isfinite(*bike.head.cr->cr)) stock_cr = *bike.head.cr->cr;
    for (const CrRow& row : bike.head.cr->rows) {
      // The mere presence of `d` adds "(derived)", even if its value is 0.
      cuts.push_back(
          {{"id", row.k},
           {"label", row.label + " \u2192 CR " + fmt_num(row.cr) + (row.d ? " (derived)" : "")}});
    }
  }
  Json porting = Json::array();
  for (const Porting& port : bike.head.porting) {
    porting.push_back(
        {{"id", port.id}, {"label", port.vendor + " " + port.item + " (vendor claim)"}});
  }
  return {{"bike", bike.id},
          {"cuts", std::move(cuts)},
          {"grinds", std::move(grinds)},
          {"hidden", std::move(hidden)},
          {"name", bike.make + " " + bike.model + " " + bike.years},
          {"porting", std::move(porting)},
          {"stock_cr", std::move(stock_cr)}};
}

Json camhead_no_match() {
  return {{"bike", nullptr},
          {"note",
           "No cam/head catalog entry for this bike (needs make, model and model year matching the "
           "Trellan / Ravolt / Sendaro list)."}};
}

std::optional<std::int64_t> read_bike_year(const Json& bike) {
  if (!bike.is_object()) return std::nullopt;
  const auto it = bike.find("year");
  if (it == bike.end()) return std::nullopt;
  // Unsigned values are tested first because they also count as integers; one above the signed
  // maximum would otherwise come out negative. The failure is silent here, unlike read_i64 in the
  // catalogue reader: the year is just unknown, and find_catalog_bike then needs a single
  // candidate.
  if (it->is_number_unsigned()) {
    const auto year = it->get<std::uint64_t>();
    if (year > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return std::nullopt;
    }
    return static_cast<std::int64_t>(year);
  }
  if (it->is_number_integer()) return it->get<std::int64_t>();
  return std::nullopt;
}

}  // namespace gearloom
