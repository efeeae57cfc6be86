// The knock operations: import (arguments, the WRT log chosen, replacing,
// refusals that keep an earlier import), status and clear.
#include <gtest/gtest.h>

#include "tests/engine/engine_fixture.h"
#include "tests/engine/models/knock_fixture.h"

namespace gearloom::testing {
namespace {

// Adds two helpers to the engine fixture: one puts WRT logs into the state through log.import, the
// other builds a complete knock.import request that a test can then bend. A knock import attaches
// to a WRT log already stored, so import_rides has to run before any import that is meant to
// succeed.
class KnockOps : public EngineTest {
 public:
  // WRT logs of 60 s at 20 Hz, each with a last row of its own so that the
  // import does not take it for the same file.
  void import_rides(std::size_t count, const std::string& knock_channel = "") {
    // 60 s at 0.05 s gives 1201 rows, from 0 to 60.00. The row appended below makes 1202, the row
    // count that the tests expect.
    const LogData ride = wrt_ride(60.0, 0.05);
    for (std::size_t i = 0; i < count; ++i) {
      std::string text = wrt_csv(ride, knock_channel);
      // The RPM 1000 + i makes the bytes of each log differ, since log.import refuses bytes it
      // already holds. With a knock channel the row needs a third value, or its length would not
      // match the header.
      text += "60.05," + fmt_uint(1000 + i) + (knock_channel.empty() ? "\n" : ",0\n");
      ok("log.import", {{"name", "ride" + fmt_uint(i) + ".csv"}, {"text", text}});
    }
  }

  // A null argument leaves its member out of the request altogether. A test that wants an explicit
  // null in the request has to set it on the returned object.
  Json knock_args(Json align = nullptr, Json log_index = nullptr) {
    // 30 s at 0.02 s gives 1501 samples. 3.27 is the shift that RPM alignment has to find again,
    // so the expected offsets in the tests depend on it.
    const KnockTrace trace = knock_trace(30.0, 0.02, 3.27);
    // The numbers 500, 501 and 900 are sample positions: at 0.02 s each they lie 10.00, 10.02 and
    // 18.00 s into the knock log. The mapping scales the ms column by 0.001 to reach seconds.
    Json args = {{"name", "box.csv"},
                 {"text", knock_csv_ms(trace, {500, 501, 900})},
                 {"mapping",
                  {{"time", "ms"},
                   {"time_scale", 0.001},
                   {"rpm", "rpm"},
                   {"level", {"knock1"}},
                   {"level_threshold", 4},
                   {"retard", Json::array()},
                   {"retard_threshold", 2},
                   {"count", Json::array()}}}};
    if (!align.is_null()) args["align"] = align;
    if (!log_index.is_null()) args["log_index"] = log_index;
    return args;
  }
};

TEST_F(KnockOps, ImportAlignsOnRpmAndAnswers) {
  import_rides(1);
  Json reply = ok("knock.import", knock_args());
  EXPECT_EQ(reply["ok"], true);
  EXPECT_EQ(reply["log_index"], 0);
  EXPECT_EQ(reply["name"], "box.csv");
  EXPECT_EQ(reply["samples"], 1501);
  EXPECT_EQ(reply["cylinders"], 1);
  EXPECT_EQ(reply["knock_samples"], 3);
  EXPECT_EQ(reply["alignment"]["offset_s"], 3.27);
  EXPECT_EQ(reply["alignment"]["method"], "rpm_auto");
  EXPECT_GT(reply["alignment"]["correlation"].get<double>(), 0.99);
  EXPECT_EQ(reply["wrt_rows"], 1202);
  // Shifted by 3.27 s, the knock log runs from 3.27 to 33.27 s. Row 3.25 is 0.02 s from its start
  // and row 33.30 is 0.03 s from its end, both within the 0.05 s tolerance, while 3.20 and 33.35
  // are not.
  EXPECT_EQ(reply["covered_rows"], 602);  // 3.25 s .. 33.30 s at 20 Hz
  // Samples 500 and 501 land at 13.27 and 13.29 s, between the rows at 13.25 and 13.30, and sample
  // 900 lands at 21.27 s. Three knock samples therefore mark two rows.
  EXPECT_EQ(reply["knock_rows"], 2);      // 500 and 501 fall in one WRT period
  ASSERT_EQ(state.knock_imports.size(), 1u);
  EXPECT_EQ(state.knock_imports.at(0).source, "external_knock");
}

TEST_F(KnockOps, SearchWindowsPastADayAnswerTheDefaultOffset) {
  import_rides(1);
  // 1e300 seconds could not be counted in steps by any integer type, so a window this wide must be
  // dealt with before it sizes a search.
  for (double search : {1e9, 1e300}) {
    const Json align = {{"search_s", search}, {"min_correlation", 0.8}, {"tolerance_s", 0.05}};
    EXPECT_EQ(ok("knock.import", knock_args(align))["alignment"]["offset_s"], 3.27) << search;
  }
}

// A WRT time column in milliseconds read as seconds: a 30-minute ride spans
// 1.8e6 s, and its fine grid would hold 1.8e8 points. A manual offset still
// works.
TEST_F(KnockOps, MillisecondWrtLogIsRefusedForAutoAlignment) {
  std::string text = "Time,RPM\n";
  for (int ms = 0; ms <= 1'800'000; ms += 1000) {
    // The RPM curve is computed from true seconds, so the time column's unit is the one thing
    // wrong with this log.
    text += fmt_int(ms) + "," + fmt_fixed(ride_rpm(ms / 1000.0), 0) + "\n";
  }
  ok("log.import", {{"name", "ms.csv"}, {"text", text}});
  EXPECT_EQ(error("knock.import", knock_args()),
            "WRT log spans 1800000 s, too long to align on RPM; check its time unit or enter a "
            "manual offset");
  // A manual offset needs no RPM search, so the span limit does not apply. Rows are 1000 apart
  // when read as seconds, so the 30 s knock log meets just the row at 0, and that is enough
  // overlap.
  const Json manual = {
      {"manual_offset_s", 0}, {"search_s", 120}, {"min_correlation", 0.8}, {"tolerance_s", 0.05}};
  EXPECT_EQ(ok("knock.import", knock_args(manual))["alignment"]["method"], "manual");
}

TEST_F(KnockOps, LogIndexChoosesTheWrtLog) {
  import_rides(2);
  struct Case {
    Json index;  // the string "absent": no log_index member
    std::uint64_t stored;
  };
  // Absent and null both choose log 0, and 1.0 is accepted because a double with a whole value
  // reads as an index.
  const Case cases[] = {{"absent", 0}, {nullptr, 0}, {0, 0}, {1, 1}, {1.0, 1}};
  for (const Case& c : cases) {
    // Without this, an entry left by an earlier case could satisfy the count check below.
    state.knock_imports.clear();
    const Json manual = {{"manual_offset_s", 3.27},
                         {"search_s", 120},
                         {"min_correlation", 0.8},
                         {"tolerance_s", 0.05}};
    Json args = knock_args(manual);
    // Set here rather than through knock_args, which would drop the null that one case needs to
    // send.
    if (c.index != "absent") args["log_index"] = c.index;
    EXPECT_EQ(ok("knock.import", args)["log_index"], c.stored) << c.index;
    EXPECT_EQ(state.knock_imports.count(c.stored), 1u) << c.index;
  }
}

// A log_index or an align that does not read answers one sentence and leaves
// the import already stored as it was; a tolerance that means nothing gives
// the default alignment settings.
TEST_F(KnockOps, UnreadableLogIndexOrAlignChangesNothing) {
  import_rides(2);
  // The method "manual" serves as a marker: the requests below carry no manual offset, so an
  // import that wrongly got through would not leave "manual" behind.
  const Json by_hand = {{"manual_offset_s", 3.25},
                        {"search_s", 120},
                        {"min_correlation", 0.8},
                        {"tolerance_s", 0.05}};
  ok("knock.import", knock_args(by_hand));
  const std::string kIndex = "log_index must be a whole number from 0 to 1";
  const std::string kAlign =
      "align must be an object with search_s, min_correlation and tolerance_s (manual_offset_s "
      "optional), or an array [manual_offset_s, search_s, min_correlation, tolerance_s]";
  const std::string kImportFirst = "Import the WRT log first, then the knock sensor log";
  struct Case {
    const char* key;
    Json value;
    std::string error;
  };
  // A value that is not a whole number from 0 up gets the index sentence. A whole number past the
  // last log, even 2^64, which no 64-bit integer holds, is told to import the WRT log first. An
  // align object may omit manual_offset_s but none of the other three, and an array needs all four
  // values.
  const Case cases[] = {
      {"log_index", "1", kIndex},
      {"log_index", -1, kIndex},
      {"log_index", 1.5, kIndex},
      {"log_index", true, kIndex},
      {"log_index", Json::array({1}), kIndex},
      {"log_index", Json::object(), kIndex},
      {"log_index", 2, kImportFirst},
      {"log_index", 18446744073709551616.0, kImportFirst},  // 2^64
      {"align", "2.5", kAlign},
      {"align", Json::array({2.5, 120, 0.8}), kAlign},
      {"align", {{"manual_offset_s", 2.5}}, kAlign},
      {"align", {{"search_s", 120}, {"min_correlation", "0.8"}, {"tolerance_s", 0.05}}, kAlign},
      {"align", 0, kAlign},
  };
  for (const Case& c : cases) {
    Json args = knock_args();
    args[c.key] = c.value;
    EXPECT_EQ(error("knock.import", args), c.error) << c.key << " " << c.value;
    ASSERT_EQ(state.knock_imports.size(), 1u) << c.key << " " << c.value;
    EXPECT_EQ(state.knock_imports.at(0).alignment->method, "manual") << c.key << " " << c.value;
  }
  // The align that placed the knock log 1e308 s away and still covered every
  // row: its tolerance means nothing, so the defaults align on RPM.
  Json far = knock_args(Json::array({1e308, 30, 0.5, 1e308}));
  const Json reply = ok("knock.import", far);
  EXPECT_EQ(reply["alignment"]["method"], "rpm_auto");
  EXPECT_EQ(reply["alignment"]["offset_s"], 3.27);
  EXPECT_EQ(reply["covered_rows"], 602);
}

// A mapping that names one column 60,000 times is refused before any column
// is copied; a column named twice counts as one cylinder.
TEST_F(KnockOps, MappingListsReadEachColumnOnce) {
  import_rides(1);
  Json args = knock_args();
  // The text has three columns: ms, rpm and knock1. The limit on the mapping list is that column
  // count, whatever names the list repeats.
  args["text"] = knock_csv_ms(knock_trace(400.0, 0.02, 3.27), {500});  // 20,001 rows
  args["mapping"]["level"] = Json(std::vector<std::string>(60000, "knock1"));
  EXPECT_EQ(error("knock.import", args),
            "Knock mapping lists more level columns than the knock log has (3 columns)");
  EXPECT_TRUE(state.knock_imports.empty());
  // Three names pass the length limit, and all three match the knock1 header once case and
  // underscores are ignored. Naming the same column again under retard still leaves one cylinder.
  args["mapping"]["level"] = {"Knock1", "knock_1", "KNOCK1"};
  args["mapping"]["retard"] = {"knock1"};
  const Json reply = ok("knock.import", args);
  EXPECT_EQ(reply["cylinders"], 1);
  EXPECT_EQ(reply["knock_samples"], 1);
}

// No WRT log is imported here, so a complaint about an argument proves that arguments are read
// before the stored logs are looked at.
TEST_F(KnockOps, ArgumentErrorsComeFirst) {
  // The name and mapping are missing too, yet the wrongly typed text is what gets reported.
  EXPECT_EQ(error("knock.import", {{"text", 5}}),
            "bad 'text': invalid type: integer `5`, expected a string");
  Json args = knock_args();
  // An unused list must still be sent as an empty array; leaving the field out is an error.
  args["mapping"].erase("count");
  EXPECT_EQ(error("knock.import", args), "bad 'mapping': missing field `count`");
  EXPECT_EQ(error("knock.import", knock_args()),
            "Import the WRT log first, then the knock sensor log");
}

TEST_F(KnockOps, FailuresKeepTheEarlierImport) {
  import_rides(2);
  ok("knock.import", knock_args());
  // At -100 s the 30 s knock log would end at -70 s, before the WRT log's first row at 0.
  const Json manual = {{"manual_offset_s", -100},
                       {"search_s", 120},
                       {"min_correlation", 0.8},
                       {"tolerance_s", 0.05}};
  EXPECT_EQ(error("knock.import", knock_args(manual)),
            "Knock log doesn't overlap the WRT log after a -100.00 s offset");
  Json wrapped = knock_args();
  // The time falls from 65530 to 10, as a 16-bit millisecond counter does when it wraps.
  wrapped["text"] = "ms,rpm,knock1\n65500,1,0\n65530,2,0\n10,3,0\n";
  EXPECT_EQ(error("knock.import", wrapped),
            "Knock log times must increase; check the time column and its unit");
  ASSERT_EQ(state.knock_imports.size(), 1u);
  // 3.27 is the offset found by the first import, so neither refusal replaced it.
  EXPECT_EQ(state.knock_imports.at(0).alignment->offset_s, 3.27);
  ok("knock.import", knock_args(nullptr, 1));
  EXPECT_EQ(state.knock_imports.size(), 2u);
  const Json by_hand = {{"manual_offset_s", 3.25},
                        {"search_s", 120},
                        {"min_correlation", 0.8},
                        {"tolerance_s", 0.05}};
  ok("knock.import", knock_args(by_hand, 0));  // replaces log 0's import only
  EXPECT_EQ(state.knock_imports.at(0).alignment->method, "manual");
  EXPECT_EQ(state.knock_imports.at(1).alignment->method, "rpm_auto");
}

TEST_F(KnockOps, StatusAndClear) {
  EXPECT_EQ(write_json(ok("knock.status")), R"({"logs":[]})");
  // This log carries its own knock column, which gives status a second knock source next to the
  // external one.
  import_rides(1, "Knock Retard");
  Json before = ok("knock.status");
  EXPECT_EQ(before["logs"][0]["active"], "logged_knock");
  EXPECT_EQ(before["logs"][0]["external"], nullptr);
  EXPECT_EQ(write_json(before["logs"][0]["logged"]),
            R"({"channels":"Knock Retard","covered_rows":1202,"knock_rows":1})");
  // The external import takes over as the active source, but the logged one stays listed, ready to
  // become active again after the clear.
  ok("knock.import", knock_args());
  Json both = ok("knock.status");
  EXPECT_EQ(both["logs"][0]["active"], "external_knock");
  EXPECT_EQ(both["logs"][0]["external"]["name"], "box.csv");
  EXPECT_EQ(both["logs"][0]["external"]["alignment"]["method"], "rpm_auto");
  EXPECT_FALSE(both["logs"][0]["logged"].is_null());
  EXPECT_EQ(write_json(ok("knock.clear")), R"({"ok":true})");
  Json after = ok("knock.status");
  EXPECT_EQ(after["logs"][0]["external"], nullptr);
  EXPECT_EQ(after["logs"][0]["active"], "logged_knock");
}

}  // namespace
}  // namespace gearloom::testing
