// Knock flags, the matching of knock samples to WRT samples, logged knock
// and the choice of source.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/models/knock_rows.h"

namespace gearloom {
namespace {

using Columns = std::vector<std::vector<double>>;

TEST(FlagKnockSamples, ThresholdsAndCounters) {
  struct Case {
    Columns level;
    Columns retard;
    Columns count;
    std::vector<bool> flags;
  };
  const Case cases[] = {
      {{{2.9, 3.0, NAN}}, {}, {}, {false, true, false}},      // level at its threshold
      {{}, {{1.0, 2.0, 1.99}}, {}, {false, true, false}},     // retard at its threshold
      {{}, {}, {{3, 3, 4}}, {false, false, true}},            // a counter stepping up
      {{}, {}, {{3, NAN, 4}}, {false, false, false}},         // a blank breaks the step
      {{}, {}, {{5, 0, 0}}, {false, false, false}},           // a reset marks nothing
      {{{0, 0, 9}, {9, 0, 0}}, {}, {}, {true, false, true}},  // any sensor
  };
  for (const Case& c : cases) {
    EXPECT_EQ(flag_knock_samples({c.level, c.retard, c.count, 3.0, 2.0}, 3), c.flags);
  }
}

std::vector<KnockMark> marks(const KnockRows& rows) { return rows.knock; }

TEST(AttributeKnockRows, CoverageAndWindows) {
  using K = KnockMark;
  struct Case {
    std::vector<double> knock;
    std::vector<bool> flags;
    std::vector<double> wrt;
    double tolerance;
    std::vector<KnockMark> marks;
  };
  const Case cases[] = {
      // 0.04 s away is covered, 0.06 s is not, exactly the tolerance is.
      {{1.0, 2.0}, {false, false}, {0.96, 0.94}, 0.05, {K::clean, K::none}},
      {{1.0, 2.0}, {false, false}, {1.0625}, 0.0625, {K::clean}},
      {{1.0, 2.0}, {false, false}, {1.5, 2.5, 2.75}, 0.5, {K::clean, K::clean, K::none}},
      // A knock inside the first period marks the first; one exactly on the
      // second sample marks the second.
      {{0.0, 0.04, 0.08}, {false, true, false}, {0.0, 0.1}, 0.05, {K::knock, K::clean}},
      {{0.0, 0.05, 0.1}, {false, false, true}, {0.0, 0.1}, 0.05, {K::clean, K::knock}},
      // The last sample's window ends tolerance_s after it.
      {{0.0, 0.1, 0.13}, {false, false, true}, {0.0, 0.1}, 0.05, {K::clean, K::knock}},
      {{0.0, 0.1}, {false, false}, {NAN, 0.1}, 0.05, {K::none, K::clean}},
  };
  for (const Case& c : cases) {
    const KnockRows rows = attribute_knock_rows(c.knock, c.flags, c.wrt, c.tolerance);
    EXPECT_EQ(marks(rows), c.marks);
  }
}

TEST(AttributeKnockRows, FastWrtSamplesEachKnockMarksOnlyItsOwn) {
  std::vector<double> wrt;
  for (int i = 0; i <= 100; ++i) wrt.push_back(i * 0.01);
  std::vector<double> knock;
  std::vector<bool> flags;
  for (int i = 0; i <= 20; ++i) {
    knock.push_back(i * 0.05);
    flags.push_back(i == 4);  // at 0.20 s
  }
  const KnockRows rows = attribute_knock_rows(knock, flags, wrt, 0.05);
  EXPECT_EQ(rows.covered_rows, 101u);
  EXPECT_EQ(rows.knock_rows, 1u);
  EXPECT_EQ(rows.knock[20], KnockMark::knock);
}

LogData log_with(std::vector<std::string> channels, Columns columns) {
  LogData log;
  log.name = "ride.csv";
  log.channels = std::move(channels);
  log.columns = std::move(columns);
  log.time.assign(log.columns[0].size(), 0.0);
  for (std::size_t i = 0; i < log.time.size(); ++i) log.time[i] = i * 0.1;
  return log;
}

TEST(LoggedKnockRows, EveryKnockChannelCounts) {
  const LogData log = log_with({"RPM", "Knock Retard", "Retard Limit", "IgnRetard_Cyl1"},
                               {{1, 1, 1, 1}, {0, 0.5, NAN, 0}, {9, 9, 9, 9}, {0, 0, NAN, 2}});
  const std::optional<KnockRows> rows = logged_knock_rows(log);
  ASSERT_TRUE(rows.has_value());
  EXPECT_EQ(rows->source, "logged_knock");
  EXPECT_EQ(rows->name, "Knock Retard, IgnRetard_Cyl1");
  EXPECT_FALSE(rows->alignment.has_value());
  EXPECT_EQ(rows->knock, (std::vector<KnockMark>{KnockMark::clean, KnockMark::knock,
                                                 KnockMark::none, KnockMark::knock}));
  EXPECT_EQ(rows->covered_rows, 3u);
  EXPECT_EQ(rows->knock_rows, 2u);
  EXPECT_FALSE(logged_knock_rows(log_with({"RPM", "Spark Retard"}, {{1}, {1}})).has_value());
}

TEST(KnockRowsForLog, ExternalThenLoggedThenNone) {
  const LogData logged = log_with({"Knock"}, {{0, 1}});
  const LogData plain = log_with({"RPM"}, {{0, 1}});
  std::map<std::uint64_t, KnockRows> imports;
  KnockRows external;
  external.source = "external_knock";
  imports.emplace(1, external);
  EXPECT_EQ(knock_rows_for_log(imports, 0, logged)->source, "logged_knock");
  EXPECT_EQ(knock_rows_for_log(imports, 1, logged)->source, "external_knock");
  EXPECT_FALSE(knock_rows_for_log(imports, 0, plain).has_value());
}

}  // namespace
}  // namespace gearloom
