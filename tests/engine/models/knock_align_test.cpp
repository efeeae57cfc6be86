// Knock log alignment: the align argument, resampling, the passes and their
// rules, the refusals, and the bounds on the search and on the WRT span.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/models/knock_align.h"
#include "tests/engine/models/knock_fixture.h"

namespace gearloom {
namespace {

using testing::knock_trace;
using testing::KnockTrace;
using testing::wrt_ride;

// Checks knock log alignment from the settings up to the finished offset, which is the number of
// seconds to add to knock-log times to get WRT times. Settings are read from JSON, both traces are
// put on a common time grid, and the shift whose engine speeds correlate best is taken, unless a
// manual offset makes the search unnecessary. The synthetic ride has a known shift, so most
// answers are known in advance. The fast search is also held against a slow, direct one written
// here, which must agree to the last bit.
TEST(AlignConfigRead, FormsFallbacksAndRefusals) {
  const std::string kUnreadable =
      "align must be an object with search_s, min_correlation and tolerance_s (manual_offset_s "
      "optional), or an array [manual_offset_s, search_s, min_correlation, tolerance_s]";
  struct Case {
    const char* json;  // nullptr: absent
    std::optional<double> manual;
    double search;
    double tolerance;
    std::string error;  // empty: reads
  };
  // A tolerance is usable above 0 and up to 1 inclusive. Outside that range the whole setting
  // falls back, not just the tolerance: the case with 1e308 also loses its manual offset and its
  // search of 30. A wrong shape or type is refused instead. The manual offset may be missing or
  // null, but a null search_s is refused, and unknown keys such as x are ignored.
  const Case cases[] = {
      {nullptr, std::nullopt, 120.0, 0.05, ""},
      {"null", std::nullopt, 120.0, 0.05, ""},
      {R"({"manual_offset_s":2.5,"search_s":120,"min_correlation":0.8,"tolerance_s":0.05})", 2.5,
       120.0, 0.05, ""},
      {R"({"search_s":30,"min_correlation":0.8,"tolerance_s":0.2,"x":1})", std::nullopt, 30.0, 0.2,
       ""},
      {R"({"manual_offset_s":null,"search_s":30,"min_correlation":0.8,"tolerance_s":1})",
       std::nullopt, 30.0, 1.0, ""},
      {R"([null,30,0.8,0.05])", std::nullopt, 30.0, 0.05, ""},
      {R"([-1.5,30,0.8,0.5])", -1.5, 30.0, 0.5, ""},
      // A tolerance that means nothing: the defaults hold.
      {R"([1e308,30,0.5,1e308])", std::nullopt, 120.0, 0.05, ""},
      {R"({"search_s":30,"min_correlation":0.8,"tolerance_s":0})", std::nullopt, 120.0, 0.05, ""},
      {R"({"search_s":30,"min_correlation":0.8,"tolerance_s":-0.05})", std::nullopt, 120.0, 0.05,
       ""},
      {R"({"search_s":30,"min_correlation":0.8,"tolerance_s":1.0000001})", std::nullopt, 120.0,
       0.05, ""},
      // Not either form: refused rather than run with the defaults.
      {R"({"manual_offset_s":2.5})", std::nullopt, 0, 0, kUnreadable},
      {R"([1,30,0.8])", std::nullopt, 0, 0, kUnreadable},
      {R"("2.5")", std::nullopt, 0, 0, kUnreadable},
      {"7", std::nullopt, 0, 0, kUnreadable},
      {"true", std::nullopt, 0, 0, kUnreadable},
      {R"({"search_s":"30","min_correlation":0.8,"tolerance_s":0.05})", std::nullopt, 0, 0,
       kUnreadable},
      {R"({"manual_offset_s":"2.5","search_s":30,"min_correlation":0.8,"tolerance_s":0.05})",
       std::nullopt, 0, 0, kUnreadable},
      {R"({"search_s":null,"min_correlation":0.8,"tolerance_s":0.05})", std::nullopt, 0, 0,
       kUnreadable},
      {R"([null,30,0.8,[0.05]])", std::nullopt, 0, 0, kUnreadable},
  };
  for (const Case& c : cases) {
    const Json value = c.json ? Json::parse(c.json) : Json();
    // The pointer tells an absent argument from a JSON null; both must give the defaults.
    const Result<AlignConfig> config = read_align_config(c.json ? &value : nullptr);
    const char* label = c.json ? c.json : "absent";
    if (!c.error.empty()) {
      ASSERT_FALSE(config.ok()) << label;
      EXPECT_EQ(config.error(), c.error) << label;
      // A refused config has no value, so the checks below must not run for it.
      continue;
    }
    ASSERT_TRUE(config.ok()) << label << ": " << config.error();
    EXPECT_EQ(config.value().manual_offset_s, c.manual) << label;
    EXPECT_EQ(config.value().search_s, c.search) << label;
    EXPECT_EQ(config.value().tolerance_s, c.tolerance) << label;
  }
  // Values no request text can carry, from a caller in the process.
  const Json infinite = {{"search_s", 30.0},
                         {"min_correlation", 0.8},
                         {"tolerance_s", std::numeric_limits<double>::infinity()}};
  // The given search_s is 30, so reading 120 proves that the infinite tolerance dropped the whole
  // object in favour of the defaults.
  EXPECT_EQ(read_align_config(&infinite).value().search_s, 120.0);
  const Json nan_search = {
      {"search_s", std::nan("")}, {"min_correlation", 0.8}, {"tolerance_s", 0.05}};
  EXPECT_EQ(read_align_config(&nan_search).value().search_s, 120.0);
}

TEST(ResampleOnGrid, InterpolatesInsideAndBlankOutside) {
  const std::vector<double> time = {1.0, 2.0, 3.0, 4.0, 5.0};
  // The blank at 3.0 s spoils both segments that touch it, from 2.0 to 3.0 and from 3.0 to 4.0.
  const std::vector<double> value = {10.0, 20.0, NAN, 40.0, 50.0};
  const std::vector<double> out = resample_on_grid({time, value}, 0.5, 0.5, 11);
  struct Case {
    std::size_t j;
    double value;  // NaN: blank
  };
  // Grid point j lies at 0.5 + 0.5 * j seconds. Point 2 is 1.5 s, halfway between 10 and 20, hence
  // 15. Point 7 is exactly 4.0 s, where a sample of 40 exists, but a point on a boundary belongs
  // to the segment before it, whose left end is blank. Points 0 and 10 fall outside the trace.
  const Case cases[] = {{0, NAN}, {1, 10.0}, {2, 15.0}, {3, 20.0}, {4, NAN}, {5, NAN},
                        {6, NAN}, {7, NAN},  {8, 45.0}, {9, 50.0}, {10, NAN}};
  for (const Case& c : cases) {
    // NaN compares unequal to itself, so blanks need a check of their own.
    if (std::isnan(c.value)) {
      EXPECT_TRUE(std::isnan(out[c.j])) << c.j;
    } else {
      EXPECT_EQ(out[c.j], c.value) << c.j;
    }
  }
  const std::vector<double> equal_times = {1.0, 1.0, 2.0};
  const std::vector<double> equal_values = {5.0, 7.0, 9.0};
  // At 1.0 s the segment has no length; the value at its left end is taken rather than dividing by
  // zero.
  EXPECT_EQ(resample_on_grid({equal_times, equal_values}, 1.0, 1.0, 1)[0], 5.0);
  const std::vector<double> one = {1.0};
  // One sample makes no segment, so even its own time stays blank.
  EXPECT_TRUE(std::isnan(resample_on_grid({one, one}, 1.0, 1.0, 1)[0]));
}

// Alignment of a knock box that started `late_s` after a 60 s WRT log.
Result<KnockAlignment> align_late(double late_s, AlignConfig config = {}) {
  // Built once and shared by all calls, since the WRT log does not depend on the shift.
  static const LogData wrt = wrt_ride(60.0, 0.05);
  const KnockTrace knock = knock_trace(40.0, 0.02, late_s);
  return align_knock_log(config, wrt, knock.time, knock.rpm);
}

TEST(AlignKnockLog, FindsTheShiftEitherWay) {
  // Knock logs that start before and after the WRT log are both covered. At -3.27 the first 3.27 s
  // of the knock log have no WRT partner, so the fit has to come from the remaining overlap.
  // Neither 3.27 nor 12.34 is a multiple of 0.1, so a search in steps of 0.1 s alone could not
  // reach them.
  for (double late : {3.27, -3.27, 0.0, 12.34}) {
    Result<KnockAlignment> aligned = align_late(late);
    ASSERT_TRUE(aligned.ok()) << late << ": " << aligned.error();
    EXPECT_NEAR(aligned.value().offset_s, late, 1e-9) << late;
    EXPECT_EQ(aligned.value().method, "rpm_auto");
    ASSERT_TRUE(aligned.value().correlation.has_value());
    EXPECT_GT(*aligned.value().correlation, 0.99);
    // Stored rounded to 0.01 and 0.001.
    EXPECT_EQ(aligned.value().offset_s, std::round(aligned.value().offset_s * 100) / 100);
  }
}

TEST(AlignKnockLog, ManualOffsetNeedsNoEngineSpeed) {
  AlignConfig config;
  config.manual_offset_s = 2.345;
  const LogData wrt = wrt_ride(1.0, 0.5);
  const std::vector<double> times = {0.0, 1.0};
  // Two knock samples and no engine speed would be refused by the automatic search, so success
  // shows that the manual offset bypasses it.
  Result<KnockAlignment> aligned = align_knock_log(config, wrt, times, std::nullopt);
  ASSERT_TRUE(aligned.ok());
  // A manual offset is kept as entered; rounding to 0.01, as for a found offset, would lose the
  // last digit of 2.345.
  EXPECT_EQ(aligned.value().offset_s, 2.345);
  EXPECT_EQ(aligned.value().method, "manual");
  EXPECT_FALSE(aligned.value().correlation.has_value());
  EXPECT_EQ(write_json(knock_alignment_to_json(aligned.value())),
            R"({"correlation":null,"method":"manual","offset_s":2.345})");
  EXPECT_EQ(write_json(knock_alignment_to_json(std::nullopt)), "null");
}

// A search window far past a day is used as a day: on short logs the
// search ends at once (without the bound 1e9 would run for days), with the
// offset the default window finds.
TEST(AlignKnockLog, HugeSearchWindowsEndWithTheDefaultOffset) {
  // The reference comes from the default window, so the test compares the windows with each other
  // and not with a fixed number.
  const double expected = align_late(3.27).value().offset_s;
  for (double search : {1e9, 1e300, 86400.0}) {
    AlignConfig config;
    config.search_s = search;
    Result<KnockAlignment> aligned = align_late(3.27, config);
    ASSERT_TRUE(aligned.ok()) << search << ": " << aligned.error();
    EXPECT_EQ(aligned.value().offset_s, expected) << search;
  }
}

TEST(AlignKnockLog, Refusals) {
  const LogData wrt = wrt_ride(60.0, 0.05);
  const KnockTrace knock = knock_trace(40.0, 0.02, 3.27);
  LogData no_rpm = wrt;
  // Channel 1 is RPM in the fixture. Renaming it leaves the data in place but no channel that the
  // search recognises.
  no_rpm.channels[1] = "Revs";
  // A millisecond WRT clock read as seconds: 60 s become 60,000 s... and a
  // 30-minute ride 1.8e6 s.
  LogData millis = wrt;
  // The last time becomes 60 * 30000 = 1,800,000 s, the span quoted in the refusal.
  for (double& t : millis.time) t *= 30000.0;
  // A constant trace has no variance, so no shift has a defined correlation and none can be
  // chosen.
  const std::vector<double> flat(knock.rpm.size(), 5000.0);
  const std::vector<double> few_time = {0.0, 1.0, 2.0};
  const std::vector<double> few_rpm = {1.0, 2.0, 3.0};
  AlignConfig strict;
  // A correlation cannot exceed 1, so this minimum refuses even a perfect fit and brings out the
  // message that quotes the best one.
  strict.min_correlation = 1.5;
  AlignConfig negative;
  negative.search_s = -1.0;
  struct Case {
    const LogData* wrt;
    const std::vector<double>* time;
    const std::vector<double>* rpm;  // nullptr: not mapped
    AlignConfig config;
    std::string error;
  };
  const std::string kOverlap = "Logs don't overlap in time at any offset within the search window";
  // Three causes end in the same overlap message because each leaves the search without a usable
  // shift: the flat trace has no variance, the three samples span 2 s and so give about 21 pairs
  // at a 0.1 s step where 50 are needed, and a search of -1 gives a range whose end lies before
  // its start.
  const Case cases[] = {
      {&no_rpm,
       &knock.time,
       &knock.rpm,
       {},
       "WRT log has no RPM channel for auto alignment; enter a manual offset"},
      {&wrt,
       &knock.time,
       nullptr,
       {},
       "Knock log has no RPM column mapped; map one or enter a manual offset"},
      {&millis,
       &knock.time,
       &knock.rpm,
       {},
       "WRT log spans 1800000 s, too long to align on RPM; check its time unit or enter a manual "
       "offset"},
      {&wrt, &knock.time, &flat, {}, kOverlap},
      {&wrt, &few_time, &few_rpm, {}, kOverlap},
      {&wrt, &knock.time, &knock.rpm, negative, kOverlap},
  };
  for (const Case& c : cases) {
    const std::optional<std::vector<double>> rpm =
        c.rpm ? std::optional<std::vector<double>>(*c.rpm) : std::nullopt;
    Result<KnockAlignment> aligned = align_knock_log(c.config, *c.wrt, *c.time, rpm);
    ASSERT_FALSE(aligned.ok()) << c.error;
    EXPECT_EQ(aligned.error(), c.error);
  }
  Result<KnockAlignment> weak = align_knock_log(strict, wrt, knock.time, knock.rpm);
  ASSERT_FALSE(weak.ok());
  EXPECT_EQ(weak.error(),
            "RPM traces only correlate at 1.00 (best offset +3.27 s); enter a manual offset");
}

TEST(BestRpmOffset, EqualFitsNearerZeroWin) {
  // A periodic trace fits equally at every whole period: 10 s.
  std::vector<double> time;
  std::vector<double> rpm;
  for (int i = 0; i <= 2000; ++i) {
    time.push_back(i * 0.1);
    rpm.push_back(5000 + 1000 * std::sin(2 * M_PI * i * 0.1 / 10.0));
  }
  std::vector<double> knock_time(time.begin(), time.begin() + 600);
  std::vector<double> knock_rpm(rpm.begin(), rpm.begin() + 600);
  // The knock samples now run from 70 to 129.9 s within a WRT trace of 0 to 200 s, so several
  // whole-period shifts, zero among them, overlap completely.
  for (double& t : knock_time) t += 70.0;  // fits at -70, -60, ... shifts
  const Trace wrt{time, rpm};
  const Trace knock{knock_time, knock_rpm};
  // The pass names no rule and so uses the default one, under which a nearly equal fit closer to
  // zero replaces an earlier one. Keeping the first best fit would leave the answer far out at the
  // negative end.
  const std::optional<ShiftFit> coarse = best_rpm_offset(wrt, knock, {0.1, -75, 75});
  ASSERT_TRUE(coarse.has_value());
  // The shift is reached by adding 0.1 about 750 times from -75, so it may miss zero by a rounding
  // error.
  EXPECT_NEAR(coarse->shift, 0.0, 1e-6);
}

// The search as plainly written: every shift resamples the knock trace (its
// times shifted) over the whole grid, pairs the finite points, takes the
// means, then the sums about them.
std::vector<double> plain_resample(const std::vector<double>& time,
                                   const std::vector<double>& value, double t0, double step,
                                   std::size_t count) {
  std::vector<double> out(count, NAN);
  // The segment index is kept from one grid point to the next, which works because grid times only
  // rise. The trace needs times in ascending order and at least one sample, as front() and back()
  // are read unchecked.
  std::size_t i = 0;
  for (std::size_t j = 0; j < count; ++j) {
    const double t = t0 + static_cast<double>(j) * step;
    while (i + 1 < time.size() && t > time[i + 1]) ++i;
    if (t < time.front() || t > time.back() || i + 1 >= time.size()) continue;
    // A blank at either end blanks the whole segment, including a grid point that falls exactly on
    // the other end.
    if (std::isnan(value[i]) || std::isnan(value[i + 1])) continue;
    const double a = time[i];
    const double b = time[i + 1];
    // Repeated times give b equal to a; the test for b > a avoids 0 / 0 and takes the left value.
    out[j] = b > a ? value[i] + (t - a) / (b - a) * (value[i + 1] - value[i]) : value[i];
  }
  return out;
}

std::optional<ShiftFit> plain_best(const KnockTrace& wrt, const KnockTrace& knock,
                                   const ShiftPass& pass) {
  const double t0 = wrt.time.front();
  // Both ends of the span are grid points, hence the 1: 200 s at a step of 0.1 gives 2001 points.
  const auto count = static_cast<std::size_t>(std::floor((wrt.time.back() - t0) / pass.step)) + 1;
  const std::vector<double> x = plain_resample(wrt.time, wrt.rpm, t0, pass.step, count);
  std::optional<ShiftFit> best;
  // Shifts are formed by repeated addition, so their rounding errors build up. The last-bit
  // comparison depends on that: computing first + k * step would give slightly different shifts.
  // The 1e-9 keeps the final shift when the sum ends just above last.
  for (double o = pass.first; o <= pass.last + 1e-9; o = o + pass.step) {
    std::vector<double> shifted = knock.time;
    for (double& t : shifted) t += o;
    const std::vector<double> y = plain_resample(shifted, knock.rpm, t0, pass.step, count);
    std::size_t pairs = 0;
    double sx = 0, sy = 0;
    for (std::size_t j = 0; j < count; ++j) {
      if (std::isfinite(x[j]) && std::isfinite(y[j])) ++pairs, sx += x[j], sy += y[j];
    }
    // Fewer than 50 pairs are too little to judge a shift by; at a step of 0.1 s that is about 5 s
    // of overlap.
    if (pairs < 50) continue;
    const double mx = sx / static_cast<double>(pairs);
    const double my = sy / static_cast<double>(pairs);
    double sxy = 0, sxx = 0, syy = 0;
    // A second pass is needed because the means are known only after the first. The order of
    // additions also matters, since floating-point sums change in the last bits when reordered.
    for (std::size_t j = 0; j < count; ++j) {
      if (!std::isfinite(x[j]) || !std::isfinite(y[j])) continue;
      sxy += (x[j] - mx) * (y[j] - my);
      sxx += (x[j] - mx) * (x[j] - mx);
      syy += (y[j] - my) * (y[j] - my);
    }
    // If either trace is constant over the paired points, the division below would be by zero.
    if (sxx <= 0 || syy <= 0) continue;
    const double r = sxy / std::sqrt(sxx * syy);
    // The strict rule takes any higher correlation, and the first shift keeps an exact tie. The
    // coarse rule treats fits within 1e-4 as equal and prefers the one nearer zero: with 0.99995
    // held at -70, a fit of 0.99990 at -60 replaces it, though it is lower.
    const bool better =
        !best || (pass.rule == ShiftRule::strict
                      ? r > best->correlation
                      : r > best->correlation + 1e-4 || (std::abs(r - best->correlation) <= 1e-4 &&
                                                         std::abs(o) < std::abs(best->shift)));
    if (better) best = ShiftFit{o, r};
  }
  return best;
}

// The search keeps its exact answer, shift and correlation to the last bit,
// at the default window and in the fine pass: knock logs denser and sparser
// than the grid, with blanks, repeated times and equal fits.
TEST(BestRpmOffset, MatchesThePlainSearch) {
  const LogData ride = wrt_ride(200.0, 0.05);
  const KnockTrace wrt{ride.time, ride.columns[1]};
  KnockTrace sparse = knock_trace(180.0, 0.37, 3.27);
  // Every 17th sample is blank, which removes the segments on both sides of it and leaves gaps in
  // the resampled trace.
  for (std::size_t i = 0; i < sparse.rpm.size(); i += 17) sparse.rpm[i] = NAN;
  KnockTrace repeated = knock_trace(120.0, 0.02, -41.3);
  for (std::size_t i = 5; i + 1 < repeated.time.size(); i += 23) {
    // Copying the earlier time forward makes a zero-length segment and keeps the times in order.
    repeated.time[i + 1] = repeated.time[i];
  }
  KnockTrace periodic;  // fits equally every 10 s
  for (int i = 0; i <= 2000; ++i) {
    periodic.time.push_back(i * 0.1);
    periodic.rpm.push_back(5000 + 1000 * std::sin(2 * M_PI * i * 0.1 / 10.0));
  }
  KnockTrace periodic_knock = periodic;
  periodic_knock.time.resize(600);
  periodic_knock.rpm.resize(600);
  // The knock log now starts at 73 s, so equal fits lie at -73, -63 and so on up to -3, then 7; of
  // these -3 is nearest zero.
  for (double& t : periodic_knock.time) t += 73.0;
  struct Case {
    const char* name;
    const KnockTrace* wrt;
    KnockTrace knock;
  };
  const Case cases[] = {
      {"dense", &wrt, knock_trace(160.0, 0.02, 3.27)},
      {"sparse with blanks", &wrt, sparse},
      {"repeated times", &wrt, repeated},
      {"equal fits", &periodic, periodic_knock},
  };
  for (const Case& c : cases) {
    const Trace wrt_trace{c.wrt->time, c.wrt->rpm};
    // This local name hides the fixture function knock_trace for the rest of the loop body.
    const Trace knock_trace{c.knock.time, c.knock.rpm};
    const ShiftPass coarse{0.1, -120.0, 120.0, ShiftRule::coarse};
    const std::optional<ShiftFit> got = best_rpm_offset(wrt_trace, knock_trace, coarse);
    const std::optional<ShiftFit> want = plain_best(*c.wrt, c.knock, coarse);
    // Both must have found a shift before either is dereferenced; two empty results would
    // otherwise look like agreement.
    ASSERT_TRUE(got && want) << c.name;
    EXPECT_EQ(got->shift, want->shift) << c.name;
    EXPECT_EQ(got->correlation, want->correlation) << c.name;
    // The fine pass is centred on the plain search's shift, so both fine searches get the same
    // window even if the coarse results differ. It tries about 31 shifts, 0.01 s apart.
    const ShiftPass fine{0.01, want->shift - 0.15, want->shift + 0.15, ShiftRule::strict};
    const std::optional<ShiftFit> fine_got = best_rpm_offset(wrt_trace, knock_trace, fine);
    const std::optional<ShiftFit> fine_want = plain_best(*c.wrt, c.knock, fine);
    ASSERT_TRUE(fine_got && fine_want) << c.name;
    EXPECT_EQ(fine_got->shift, fine_want->shift) << c.name;
    EXPECT_EQ(fine_got->correlation, fine_want->correlation) << c.name;
  }
}

// An hour logged every second on both sides: the default window is within
// the budget and finds the shift; a window of 1,200 s would walk 24,001
// shifts of 36,000 grid points each and is refused before any of them.
TEST(AlignKnockLog, WindowsPastTheBudgetAreRefusedAtOnce) {
  const LogData wrt = wrt_ride(3600.0, 1.0);
  KnockTrace knock = knock_trace(3600.0, 1.0, 0.0);
  // The traces hold the same ride moment for moment; only the clock differs, so 30 has to be added
  // to the knock times to match again.
  for (double& t : knock.time) t -= 30.0;  // the knock box's clock reads 30 s less
  const Trace wrt_trace{wrt.time, wrt.columns[1]};
  const Trace knock_trace{knock.time, knock.rpm};
  // These two checks place the budget between the windows: 120 s means 2,401 shifts of some 36,000
  // points, about 86 million steps, and 1,200 s about ten times that.
  EXPECT_LE(alignment_work(wrt_trace, knock_trace, 120.0), kAlignWorkBudget);
  EXPECT_GT(alignment_work(wrt_trace, knock_trace, 1200.0), kAlignWorkBudget);
  Result<KnockAlignment> aligned = align_knock_log({}, wrt, knock.time, knock.rpm);
  ASSERT_TRUE(aligned.ok()) << aligned.error();
  EXPECT_EQ(aligned.value().offset_s, 30.0);
  // Exact equality works because the stored correlation is rounded to 0.001.
  EXPECT_EQ(aligned.value().correlation, 1.0);
  AlignConfig wide;
  wide.search_s = 1200.0;
  Result<KnockAlignment> refused = align_knock_log(wide, wrt, knock.time, knock.rpm);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(),
            "Search window too wide for these logs; narrow it or enter a manual offset");
  // The copy keeps the 1,200 s window, so success here shows that the budget does not apply when
  // the offset is given by hand.
  AlignConfig by_hand = wide;
  by_hand.manual_offset_s = 30.0;
  EXPECT_EQ(align_knock_log(by_hand, wrt, knock.time, knock.rpm).value().method, "manual");
}

}  // namespace
}  // namespace gearloom
