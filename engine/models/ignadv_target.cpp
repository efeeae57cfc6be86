// Target AFR providers; a lookup costs two binary searches of the table's axes.
#include "engine/models/ignadv_target.h"

#include <cmath>
#include <optional>
#include <utility>

#include "engine/models/ignadv_axis.h"

namespace gearloom {

TargetAfrAt constant_target_afr(double afr) {
  return [afr](double, double) { return std::optional<double>(afr); };
}

// The returned callable owns the values and both axes, so it stays usable after the caller's
// copies are gone.
TargetAfrAt target_afr_from_table(Rows values, std::vector<double> rpm_axis,
                                  std::vector<double> tps_axis) {
  return [values = std::move(values), rows = BreakpointLocator(std::move(rpm_axis)),
          cols = BreakpointLocator(std::move(tps_axis))](double rpm,
                                                         double tps) -> std::optional<double> {
    const std::optional<std::size_t> row = rows.nearest(rpm);
    const std::optional<std::size_t> col = cols.nearest(tps);
    // The row test must come before values[*row] is read, and each row is measured by its own
    // length. With five RPM breakpoints over three rows, a speed nearest the fifth gives index 4
    // and no target.
    if (!row || !col || *row >= values.size() || *col >= values[*row].size()) {
      return std::nullopt;
    }
    const double target = values[*row][*col];
    if (!std::isfinite(target)) return std::nullopt;
    return target;
  };
}

}  // namespace gearloom
