// Every cut counts Unicode scalars and ends on a scalar boundary.
#include "engine/ops/tune_tables.h"

#include <charconv>
#include <cstddef>
#include <vector>

#include "engine/core/fmt.h"
#include "engine/core/text.h"
#include "engine/session/tune_session_check.h"

namespace gearloom {

namespace {

// Describes a table slot as a TableRef: id, kind, gear, label, cell unit and two axes.
// describe_table drives the rest, taking names and units from the profile's definition when there
// is one and falling back to generic names and raw units when there is none. A slot without axes
// gets plain index axes sized by its pasted cells. Texts meant for reading are cut by Unicode
// scalars, while ids are filtered character by character.
constexpr std::size_t kAxisNameChars = 24;
constexpr std::size_t kLabelChars = 80;
constexpr std::size_t kInstanceIdChars = 48;

std::string_view before_first(std::string_view text, std::string_view mark) {
  // When the mark is absent, find gives npos and substr returns the whole text.
  return text.substr(0, text.find(mark));
}

// Every occurrence, left to right, in one pass.
std::string replace_all(std::string_view text, std::string_view piece, std::string_view with) {
  std::string out;
  out.reserve(text.size());
  std::size_t from = 0;
  for (std::size_t at = text.find(piece); at != std::string_view::npos;
       at = text.find(piece, from)) {
    out.append(text.substr(from, at - from));
    out.append(with);
    from = at + piece.size();
  }
  out.append(text.substr(from));
  return out;
}

std::string remove_all(std::string_view text, std::string_view piece) {
  return replace_all(text, piece, {});
}

std::string_view short_table_id(std::string_view table_id) {
  if (table_id == "ignition") return "ign";
  if (table_id == "target_afr_iap") return "tafr_iap";
  if (table_id == "target_afr_tps") return "tafr_tps";
  return table_id;
}

Unit cell_unit(const TableDef* def) { return def == nullptr ? Unit::raw : kind_unit(def->kind); }

AxisOut describe_axis(const AxisDef* def, std::string_view fallback,
                      const std::vector<double>& breakpoints) {
  // Without a definition the fallback goes through the same rules: "RPM" keeps its name and gets
  // the rpm unit, while "Load" keeps its name and gets raw.
  const std::string_view text = def != nullptr ? std::string_view(def->name) : fallback;
  const std::optional<std::string> unit = def != nullptr ? def->unit : std::nullopt;
  return AxisOut{axis_display_name(text), axis_unit(text, unit), breakpoints};
}

AxisOut index_axis(std::string_view name, std::uint64_t count) {
  AxisOut axis{std::string(name), Unit::count, {}};
  axis.breakpoints.reserve(count);
  // Breakpoints count from 0, so three rows give 0, 1, 2.
  for (std::uint64_t i = 0; i < count; ++i) axis.breakpoints.push_back(static_cast<double>(i));
  return axis;
}

std::string table_label(const TableSlot& slot, const TableDef* def,
                        const std::optional<std::int64_t>& gear) {
  std::string label = def != nullptr ? def->name : slot.table_id;
  // Added before the cut, so the 80 characters cover the name and the gear together.
  if (gear) label += ", gear " + fmt_int(*gear);
  return truncate_chars(label, kLabelChars);
}

}  // namespace

Unit kind_unit(TableKind kind) {
  switch (kind) {
    case TableKind::fuel:
      return Unit::raw;
    case TableKind::target_afr:
      return Unit::afr;
    case TableKind::ignition:
      return Unit::deg;
    case TableKind::etv:
      return Unit::pct;
  }
  // Reached only by a value that is none of the enumerators.
  return Unit::raw;
}

std::string axis_display_name(std::string_view text) {
  std::string name(before_first(text, ","));
  for (const std::string_view load_mark : {" (IAP)", " (TPS)", " (APS)"}) {
    name = remove_all(name, load_mark);
  }
  if (count_scalars(name) >= 4 && ascii_lower(name).starts_with("load")) {
    // Asks the full text, since the mark is already gone from name: "Load (IAP), kPa" became "Load
    // (IAP)", then "Load", and here turns into "IAP". A load axis with neither mark keeps its
    // name.
    if (text.find("IAP") != std::string_view::npos) {
      name = "IAP";
    } else if (text.find("TPS") != std::string_view::npos) {
      name = "TPS";
    }
  }
  name = truncate_chars(before_first(name, " ("), kAxisNameChars);
  // Trimming comes last, so a space left at the end by the cut to 24 characters goes too.
  return std::string(trim_ws(name));
}

Unit axis_unit(std::string_view text, const std::optional<std::string>& unit) {
  const std::string lower = ascii_lower(text);
  // The tests run in order and the first match wins, so a text holding "iap" gives kpa even if its
  // unit is "%".
  if (lower.starts_with("rpm")) return Unit::rpm;
  if (lower.find("iap") != std::string::npos) return Unit::kpa;
  if (unit && *unit == "%") return Unit::pct;
  return Unit::raw;
}

std::optional<std::int64_t> table_gear(const TableSlot& slot) {
  if (!slot.instance || !slot.instance->starts_with("gear")) return std::nullopt;
  std::string_view rest = std::string_view(*slot.instance).substr(4);
  bool negative = false;
  // The sign is taken off by hand because from_chars does not accept a leading "+".
  if (!rest.empty() && (rest.front() == '+' || rest.front() == '-')) {
    negative = rest.front() == '-';
    rest.remove_prefix(1);
  }
  // Demands a digit straight after the sign; otherwise from_chars would read the "-3" left of
  // "gear+-3" as a number.
  if (rest.empty() || rest.front() < '0' || rest.front() > '9') return std::nullopt;
  std::int64_t gear = 0;
  const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), gear);
  // Refuses overflow and trailing text: "gear3a" stops before the end and has no gear.
  if (error != std::errc() || end != rest.data() + rest.size()) return std::nullopt;
  if (negative || gear < 1 || gear > 6) return std::nullopt;
  return gear;
}

std::string table_ref_id(std::string_view table_id, const std::optional<std::string>& instance) {
  const std::string_view short_id = short_table_id(table_id);
  // Without an instance the id is returned as it is, neither filtered nor cut.
  if (!instance) return std::string(short_id);
  const std::string text = std::string(short_id) + "_" + replace_all(*instance, "gear", "g");
  std::string id;
  for (const char c : text) {
    // The limit covers the whole id, including the short table id and the "_". For ignition with
    // instance "gear3" the text is "ign_g3", which passes unchanged.
    if (id.size() == kInstanceIdChars) break;
    if (is_session_id_char(c)) id.push_back(c);
  }
  return id;
}

std::string_view table_ref_kind(std::string_view table_id) {
  if (table_id == "etv") return "etv";
  if (table_id == "target_afr_iap" || table_id == "target_afr_tps") return "target_afr";
  // Returns a view of the caller's text, which must outlive the result; describe_table copies it
  // into a string at once.
  if (table_id == "fuel_iap" || table_id == "fuel_tps" || table_id == "ignition") return table_id;
  return "other";
}

TableRef describe_table(const TableSlot& slot, const TableDef* def) {
  TableRef ref;
  ref.id = table_ref_id(slot.table_id, slot.instance);
  ref.kind = std::string(table_ref_kind(slot.table_id));
  // Read before the label, which names the gear.
  ref.gear = table_gear(slot);
  ref.label = table_label(slot, def, ref.gear);
  ref.unit = cell_unit(def);
  if (slot.axes) {
    ref.rows = describe_axis(def != nullptr ? &def->row_axis : nullptr, "Load", slot.axes->row);
    ref.cols = describe_axis(def != nullptr ? &def->col_axis : nullptr, "RPM", slot.axes->col);
  } else {
    ref.rows = index_axis("Row index", slot.pasted.rows);
    ref.cols = index_axis("Column index", slot.pasted.cols);
  }
  return ref;
}

}  // namespace gearloom
