// Point verdicts between two torque results.
#include "engine/models/torque_verdict.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace gearloom {
namespace {

// Matches each current torque point with a previous point of the same gear and near-equal rpm,
// then judges the difference in relative torque against both intervals. The previous curve is
// indexed once by rpm, so each current point costs a binary search plus a short scan. Points
// without a partner yield no verdict. The worst-rpm list runs this comparison once per previous
// curve and keeps the rpm of the losing points.
constexpr double kSameRpm = 1e-6;

// The points of a curve by rpm, for finding the first point (in curve order)
// near an engine speed without walking the curve. Points whose rpm is not a
// number are left out: they are near nothing.
class PointIndex {
 public:
  explicit PointIndex(const TorqueCurve& curve) : curve_(curve) {
    for (std::size_t i = 0; i < curve.points.size(); ++i) {
      // A NaN rpm would also break the ordering that the sort and the binary search rely on.
      if (!std::isnan(curve.points[i].rpm)) order_.push_back(i);
    }
    std::stable_sort(order_.begin(), order_.end(), [&](std::size_t a, std::size_t b) {
      return curve.points[a].rpm < curve.points[b].rpm;
    });
  }

  const TorquePoint* first_near(double rpm) const {
    auto it = std::lower_bound(order_.begin(), order_.end(), rpm - kSameRpm,
                               [&](std::size_t i, double x) { return curve_.points[i].rpm < x; });
    const TorquePoint* first = nullptr;
    std::size_t first_at = 0;
    for (; it != order_.end() && curve_.points[*it].rpm <= rpm + kSameRpm; ++it) {
      const TorquePoint& point = curve_.points[*it];
      // The scan runs in rpm order, so the lowest curve position is tracked to let the earliest of
      // several near points win.
      if (std::abs(point.rpm - rpm) < kSameRpm && (first == nullptr || *it < first_at)) {
        first = &point;
        first_at = *it;
      }
    }
    return first;
  }

 private:
  // Held by reference, so the curve must outlive the index.
  const TorqueCurve& curve_;
  std::vector<std::size_t> order_;
};

TorquePointVerdict judge(const TorquePoint& before, const TorquePoint& now) {
  TorquePointVerdict verdict{std::nullopt, "inconclusive", now.rpm, now.tau_rel - before.tau_rel};
  if (!before.ci95 || !now.ci95) return verdict;
  // Intervals of 0.03 and 0.04 combine to 0.05: a difference of 0.06 is better, -0.06 worse, and
  // exactly 0.05 stays inconclusive.
  const double ci = std::sqrt(*now.ci95 * *now.ci95 + *before.ci95 * *before.ci95);
  verdict.ci = ci;
  if (verdict.diff > ci) {
    verdict.verdict = "better";
  } else if (verdict.diff + ci < 0) {
    verdict.verdict = "worse";
  }
  return verdict;
}

}  // namespace

std::vector<TorquePointVerdict> compare_torque_curves(const TorqueCurve& previous,
                                                      const TorqueResult& current) {
  std::vector<TorquePointVerdict> verdicts;
  const PointIndex index(previous);
  for (const TorqueCurve& curve : current.curves) {
    if (curve.gear != previous.gear) continue;
    for (const TorquePoint& point : curve.points) {
      if (const TorquePoint* before = index.first_near(point.rpm)) {
        verdicts.push_back(judge(*before, point));
      }
    }
  }
  return verdicts;
}

std::vector<double> worse_torque_rpms(const TorqueResult& previous, const TorqueResult& current) {
  std::vector<double> rpms;
  for (const TorqueCurve& curve : previous.curves) {
    for (const TorquePointVerdict& verdict : compare_torque_curves(curve, current)) {
      if (verdict.verdict == "worse") rpms.push_back(verdict.rpm);
    }
  }
  return rpms;
}

}  // namespace gearloom
