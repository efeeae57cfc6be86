// Checking a paste against the profile and the learned shape of its slot.
// Every check runs and adds to errors or warnings, so the rider sees all
// problems of one paste together.
#include "engine/tables/paste_check.h"

#include <algorithm>
#include <cmath>

#include "engine/core/fmt.h"

namespace gearloom {

namespace {

// Two breakpoints count as equal only when they are closer than this. The comparison is strict, so
// 1500 and 1500.0000001 match while 1500 and 1500.01 do not.
constexpr double kAxisTolerance = 1e-6;

// The separator goes in front of every part but the first, so "a" and "b" joined by ", " give "a,
// b", one part stands alone and an empty list gives empty text.
std::string join(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out.append(separator);
    out.append(parts[i]);
  }
  return out;
}

bool contains(const std::vector<std::string>& list, std::string_view item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

// Axes of different length differ outright, which also keeps the loop from reading past the end of
// the shorter one.
bool axes_differ(const std::vector<double>& a, const std::vector<double>& b) {
  if (a.size() != b.size()) return true;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // Written as a negated "less than" so that a NaN on either side counts as a difference. With
    // ">=" a NaN breakpoint would compare false and pass as equal.
    if (!(std::fabs(a[i] - b[i]) < kAxisTolerance)) return true;
  }
  return false;
}

// The instance names a paste must choose from: `groups`, else the texts of
// `instances.groups`, else none.
std::optional<std::vector<std::string>> instance_list(const TableDef& def) {
  // A present `groups` wins even when it is empty, and `instances` is then not looked at.
  if (def.groups) return def.groups;
  // `instances` is kept as raw JSON by the profile reader, so its form has to be tested here
  // before anything is looked up in it.
  if (!def.instances || !def.instances->is_object()) return std::nullopt;
  auto it = def.instances->find("groups");
  if (it == def.instances->end() || !it->is_array()) return std::nullopt;
  std::vector<std::string> names;
  for (const Json& item : *it) {
    // One entry that is not text drops the whole list, and the table is then treated as one
    // without instances instead of offering a partial choice.
    if (!item.is_string()) return std::nullopt;
    names.push_back(item.get<std::string>());
  }
  return names;
}

// An empty `verified_for` means the definition holds for every variant. The answer decides whether
// a wrong shape refuses the paste and whether the profile axes are compared at all.
bool verified_here(const TableDef& def, std::string_view variant) {
  return def.verified_for.empty() || contains(def.verified_for, variant);
}

// A table without an instance list accepts a paste with or without an instance. With a list, the
// instance must be given and match one name exactly, including case.
void check_instance(const TableDef& def, const std::optional<std::string>& instance,
                    PasteResult& out) {
  std::optional<std::vector<std::string>> names = instance_list(def);
  if (!names) return;
  std::string listed = join(*names, ", ");
  if (!instance) {
    out.errors.push_back(fill("{}: pick which one this is ({}).", {def.name, listed}));
  } else if (!contains(*names, *instance)) {
    out.errors.push_back(fill("{}: '{}' is not one of {}.", {def.name, *instance, listed}));
  }
}

// Compares the size with the profile. A table the profile has no shape for only gets a warning, so
// its first accepted paste can set the learned shape.
void check_shape(const TableDef& def, std::string_view variant, bool here,
                 const ParsedTable& parsed, PasteResult& out) {
  if (!def.shape) {
    out.warnings.push_back(
        fill("{} shape is not in the SC82 profile yet; it is taken from this paste (unverified).",
             {def.name}));
    return;
  }
  const Shape& shape = *def.shape;
  if (shape.rows != parsed.rows || shape.cols != parsed.cols) {
    std::string text =
        fill("{} must be {} x {} but the paste is {} x {}. Check you copied the whole table.",
             {def.name, fmt_uint(shape.rows), fmt_uint(shape.cols), fmt_uint(parsed.rows),
              fmt_uint(parsed.cols)});
    // The same mismatch weighs differently by variant. If the profile says 10 x 12 and the paste
    // is 10 x 11, a variant the table is verified for gets an error; another variant gets the
    // sentence wrapped in a warning, and the paste can still be accepted and learned.
    if (here) {
      out.errors.push_back(std::move(text));
    } else {
      out.warnings.push_back(
          fill("{} (verified on ECU {} only; ECU {} may differ, so the paste is learned instead)",
               {text, join(def.verified_for, "/"), variant}));
    }
  }
  if (!shape.verified) out.warnings.push_back(fill("{} shape is not verified yet", {def.name}));
}

void check_profile_axis(const TableDef& def, const AxisDef& axis, std::string_view word,
                        const std::optional<std::vector<double>>& labels, std::string_view variant,
                        PasteResult& out) {
  // An axis missing on either side is not a mismatch: a paste without labels, or a profile axis
  // without breakpoints, has nothing to compare.
  if (!axis.breakpoints || !labels) return;
  if (axes_differ(*axis.breakpoints, *labels)) {
    out.errors.push_back(fill("{} {} axis does not match the {} profile ({}).",
                              {def.name, word, variant, axis.name}));
  }
}

void check_sane_range(const TableDef& def, const ParsedTable& parsed, PasteResult& out) {
  // Both bounds are needed; a table with only one of them is not range checked.
  if (!def.value.sane_min || !def.value.sane_max) return;
  double lo = *def.value.sane_min;
  double hi = *def.value.sane_max;
  std::uint64_t outside = 0;
  for (const Row& row : parsed.values) {
    for (double v : row) {
      // The bounds themselves are allowed: with 0..20, cells of 0 and 20 pass and 20.5 is counted.
      // The count goes into one error, so a paste from the wrong tab does not produce a message
      // for every cell.
      if (v < lo || v > hi) ++outside;
    }
  }
  if (outside == 0) return;
  out.errors.push_back(
      fill("{} cells are outside {}..{} {} for {}. Was this pasted from the Values tab?",
           {fmt_uint(outside), fmt_num(lo), fmt_num(hi),
            def.value.unit ? std::string_view(*def.value.unit) : "", def.name}));
}

// Unlike the profile check, a mismatch here is an error for every variant, because the slot itself
// has already held a table of the remembered shape.
void check_learned(const LearnedShape& seen, std::string_view variant, const ParsedTable& parsed,
                   PasteResult& out) {
  if (seen.rows != parsed.rows || seen.cols != parsed.cols) {
    out.errors.push_back(fill(
        "This slot was {} x {} last time; the paste is {} x {}. Refusing a mismatched table.",
        {fmt_uint(seen.rows), fmt_uint(seen.cols), fmt_uint(parsed.rows), fmt_uint(parsed.cols)}));
  }
  const char* words[] = {"row", "column"};
  // The three arrays run in parallel, row first and then column. They hold pointers to optionals,
  // so one dereference below asks whether the axis exists and the second reaches its breakpoints.
  const std::optional<std::vector<double>>* seen_axes[] = {&seen.row_axis, &seen.col_axis};
  const std::optional<std::vector<double>>* pasted_axes[] = {&parsed.row_axis, &parsed.col_axis};
  for (int i = 0; i < 2; ++i) {
    if (*seen_axes[i] && *pasted_axes[i] && axes_differ(**seen_axes[i], **pasted_axes[i])) {
      out.errors.push_back(
          fill("The {} axis differs from the table learned for ECU {}. Wrong ECU part number or "
               "wrong table?",
               {words[i], variant}));
    }
  }
}

}  // namespace

// Only an unknown table id ends the check early, since there is no definition to check against.
// Every other finding is added to the result and the later checks still run.
PasteCheck check_paste_against_profile(const EcuProfile& profile,
                                       const std::map<std::string, LearnedShape>& learned,
                                       std::string_view variant, std::string_view table_id,
                                       const std::optional<std::string>& instance,
                                       const ParsedTable& parsed) {
  PasteCheck check;
  PasteResult& out = check.result;
  const TableDef* def = find_table_def(profile.tables, table_id);
  if (def == nullptr) {
    out.errors.push_back(fill("Unknown table '{}'", {table_id}));
    return check;
  }
  if (variant == "unknown" && def->variant_specific) {
    out.errors.push_back(
        fill("{} differs by ECU part number. Enter the ECU part number in the Garage first.",
             {def->name}));
  }
  check_instance(*def, instance, out);
  bool here = verified_here(*def, variant);
  check_shape(*def, variant, here, parsed, out);
  if (here) {
    check_profile_axis(*def, def->row_axis, "row", parsed.row_axis, variant, out);
    check_profile_axis(*def, def->col_axis, "column", parsed.col_axis, variant, out);
  }
  if (parsed.layout.kind == PasteKind::Labeled) {
    out.warnings.push_back(
        "Paste included axis labels. This layout has not been confirmed from WRT yet.");
  }
  check_sane_range(*def, parsed, out);

  // The slot name is built from variant, table and instance together, so it must be made from the
  // same three values as when the learned shape was stored.
  auto seen = learned.find(make_slot_name(variant, table_id, instance));
  if (seen != learned.end()) check_learned(seen->second, variant, parsed, out);

  // Has to come after all checks, since it only looks at whether any of them left an error;
  // warnings do not count.
  out.accepted = out.errors.empty();
  // Only an accepted paste in a slot with no remembered shape is learned. A refused paste leaves
  // nothing behind, and a known slot keeps the shape it has.
  if (out.accepted && seen == learned.end()) {
    out.learned_new = true;
    check.learn = LearnedShape{parsed.row_axis, parsed.col_axis, parsed.rows, parsed.cols};
  }
  return check;
}

std::optional<SlotAxes> resolve_axes_from(const EcuProfile& profile, std::string_view table_id,
                                          std::string_view variant, std::uint64_t rows,
                                          std::uint64_t cols) {
  const TableDef* table = find_table_def(profile.tables, table_id);
  if (table == nullptr) return std::nullopt;
  // Axes come from the table itself unless `axes_from` names another one. Only one such step is
  // taken: an `axes_from` on the named table is not followed.
  const TableDef* source = table;
  std::string label = fill("profile {}", {profile.profile_version});
  if (table->axes_from) {
    source = find_table_def(profile.tables, *table->axes_from);
    if (source == nullptr) return std::nullopt;
    label =
        fill("profile-assumed ({} axes, profile {})", {*table->axes_from, profile.profile_version});
  }
  // The variant is tested against the table that supplies the breakpoints, which with borrowed
  // axes is not the table asked for.
  if (!source->verified_for.empty() && !contains(source->verified_for, variant)) {
    return std::nullopt;
  }
  const AxisDef& row = source->row_axis;
  const AxisDef& col = source->col_axis;
  if (!row.breakpoints || !col.breakpoints) return std::nullopt;
  // Each breakpoint must belong to one row or column. With 12 row breakpoints and a 10-row table
  // there is no telling which ones apply, so no axes are given.
  if (row.breakpoints->size() != rows || col.breakpoints->size() != cols) return std::nullopt;
  if (!row.verified || !col.verified) {
    label = fill("{} (column axis unverified: {})",
                 {label, col.note ? std::string_view(*col.note) : "not read from this editor"});
  }
  return SlotAxes{*row.breakpoints, *col.breakpoints, std::move(label)};
}

Json paste_result_to_json(const PasteResult& result) {
  return Json{{"accepted", result.accepted},
              {"errors", result.errors},
              {"warnings", result.warnings},
              {"learned_new", result.learned_new}};
}

}  // namespace gearloom
