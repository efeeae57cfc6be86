// Table smoothing and its settings record.
//
// Cost: smooth_table runs at most kMaxSmoothPasses passes; each pass copies
// the working grid once and reads nine cells per free cell, so a call is
// linear in the table's cells. The readers look at each member once. Nothing
// here throws or keeps state.
#include "engine/analysis/smooth.h"
#include "engine/core/settings_record.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

#include "engine/analysis/log_filter.h"
#include "engine/core/args.h"

namespace gearloom {

namespace {

constexpr std::array<std::string_view, 5> kSmoothKeys = {"strength", "passes", "max_change_abs",
                                                         "max_change_pct", "pin_edges"};

// A move shortened by more than this counts as clamped.
constexpr double kClampEpsilon = 1e-12;

bool read_float_into(const Json& value, double& out) {
  const std::optional<double> number = read_record_number(value);
  if (number) out = *number;
  return number.has_value();
}

// The settings as smooth_table applies them.
struct EffectiveSettings {
  double strength = 0.0;
  std::uint64_t passes = 0;
  double cap_abs = 0.0;
  double cap_pct = 0.0;
};

double non_negative_or_zero(double value) { return value >= 0.0 ? value : 0.0; }

EffectiveSettings effective_settings(const SmoothConfig& config) {
  EffectiveSettings out;
  out.strength = std::isnan(config.strength) ? 0.0 : std::clamp(config.strength, 0.0, 1.0);
  out.passes = std::min(config.passes, kMaxSmoothPasses);
  out.cap_abs = non_negative_or_zero(config.max_change_abs);
  out.cap_pct = non_negative_or_zero(config.max_change_pct);
  return out;
}

bool mask_at(const CellMask& mask, std::size_t r, std::size_t c) {
  return r < mask.size() && c < mask[r].size() && mask[r][c];
}

bool is_border(std::size_t r, std::size_t c, std::size_t rows, std::size_t cols) {
  return r == 0 || c == 0 || r + 1 == rows || c + 1 == cols;
}

// A cell of the grid when it exists and is finite.
std::optional<double> finite_cell(const Rows& grid, std::size_t r, std::size_t c) {
  if (r >= grid.size() || c >= grid[r].size() || !std::isfinite(grid[r][c])) return std::nullopt;
  return grid[r][c];
}

CellMask pinned_mask(const Rows& values, std::size_t cols, const CellMask& extra_pins,
                     bool pin_edges) {
  const std::size_t rows = values.size();
  CellMask pinned(rows, std::vector<bool>(cols, false));
  for (std::size_t r = 0; r < rows; ++r) {
    for (std::size_t c = 0; c < cols; ++c) {
      pinned[r][c] = (pin_edges && is_border(r, c, rows, cols)) || mask_at(extra_pins, r, c) ||
                     !finite_cell(values, r, c);
    }
  }
  return pinned;
}

// Weights 4 for the cell, 2 beside, above and below, 1 on the diagonals;
// cells outside the table or not finite are left out of both sums.
double neighbourhood_average(const Rows& grid, std::size_t r, std::size_t c) {
  double sum = 0.0;
  double weight = 0.0;
  for (std::size_t nr = r == 0 ? 0 : r - 1; nr <= r + 1; ++nr) {
    for (std::size_t nc = c == 0 ? 0 : c - 1; nc <= c + 1; ++nc) {
      const std::optional<double> v = finite_cell(grid, nr, nc);
      if (!v) continue;
      const double w = (nr == r ? 2.0 : 1.0) * (nc == c ? 2.0 : 1.0);
      sum += w * *v;
      weight += w;
    }
  }
  return sum / weight;
}

double cell_cap(double start, const EffectiveSettings& settings) {
  const double pct = std::fabs(start) * settings.cap_pct / 100.0;
  return std::isnan(pct) ? settings.cap_abs : std::min(settings.cap_abs, pct);
}

// One pass over the free cells; every cell reads its neighbours from the
// grid as it stood before the pass, copied into `before` (whose rows keep
// their room from pass to pass).
void smooth_pass(const Rows& start, const CellMask& pinned, const EffectiveSettings& settings,
                 Rows& before, Rows& work, std::uint64_t& clamped) {
  before = work;
  for (std::size_t r = 0; r < pinned.size(); ++r) {
    for (std::size_t c = 0; c < pinned[r].size(); ++c) {
      if (pinned[r][c]) continue;
      const double s = before[r][c];
      const double moved = s + settings.strength * (neighbourhood_average(before, r, c) - s);
      const double origin = start[r][c];
      const double cap = cell_cap(origin, settings);
      const double v = std::clamp(moved, origin - cap, origin + cap);
      if (std::fabs(v - moved) > kClampEpsilon) ++clamped;
      work[r][c] = v;
    }
  }
}

}  // namespace

std::optional<SmoothConfig> read_smooth_config(const Json* value) {
  if (value == nullptr) return std::nullopt;
  const auto fields = record_fields(*value, kSmoothKeys);
  if (!fields) return std::nullopt;
  const std::array<const Json*, 5>& f = *fields;
  SmoothConfig config;
  if (!read_float_into(*f[0], config.strength) || !read_float_into(*f[2], config.max_change_abs) ||
      !read_float_into(*f[3], config.max_change_pct)) {
    return std::nullopt;
  }
  const std::optional<std::uint64_t> passes = read_count_value(*f[1]);
  if (!passes || !f[4]->is_boolean()) return std::nullopt;
  config.passes = *passes;
  config.pin_edges = f[4]->get<bool>();
  return config;
}

CellMask well_sampled_mask(const std::vector<std::vector<FuelCell>>& cells) {
  CellMask mask;
  mask.reserve(cells.size());
  for (const std::vector<FuelCell>& row : cells) {
    std::vector<bool>& out = mask.emplace_back(row.size(), false);
    for (std::size_t c = 0; c < row.size(); ++c) out[c] = row[c].samples >= kWellSampledCount;
  }
  return mask;
}

SmoothResult smooth_table(const Rows& values, const CellMask& extra_pins,
                          const SmoothConfig& config) {
  const std::size_t cols = values.empty() ? 0 : values.front().size();
  const EffectiveSettings settings = effective_settings(config);
  SmoothResult result;
  result.values = values;
  result.pinned = pinned_mask(values, cols, extra_pins, config.pin_edges);
  Rows before;
  for (std::uint64_t pass = 0; pass < settings.passes; ++pass) {
    smooth_pass(values, result.pinned, settings, before, result.values, result.clamped);
  }
  return result;
}

std::string smooth_change_reason(std::size_t, std::size_t) {
  return "Smoothing: moves toward the neighbour average within the per-cell cap";
}

Json collect_smoothed_cells(const CellMask& mask) {
  Json out = Json::array();
  for (const std::vector<bool>& row : mask) {
    Json line = Json::array();
    for (bool cell : row) line.push_back(cell);
    out.push_back(std::move(line));
  }
  return out;
}

void write_cell_mask(CompactWriter& w, const CellMask& mask) {
  w.begin_array();
  for (const std::vector<bool>& row : mask) {
    w.begin_array();
    for (bool cell : row) w.boolean(cell);
    w.end_array();
  }
  w.end_array();
}

std::size_t cell_mask_text_size(const CellMask& mask) {
  std::size_t bytes = 2;
  for (const std::vector<bool>& row : mask) bytes += 3 + 6 * row.size();
  return bytes;
}

}  // namespace gearloom
