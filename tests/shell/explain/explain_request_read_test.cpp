// Reading the explanation request back into typed records: every record by
// name and by position, the kinds of faults and which one is reported
// first, and a request the real engine builds reading and writing again to
// the engine's own bytes.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "engine/ops/api.h"
#include "engine/ops/state.h"
#include "engine/session/explain_request_write.h"
#include "shell/explain/explain_request_read.h"
#include "tests/shell/explain/explain_sample.h"

namespace gearloom {
namespace {

using testing::sample_request;
using Pointer = Json::json_pointer;

// Builds a new value on each call, so a case can change its copy freely without touching the next
// one.
Json sample_value() { return write_explain_request(sample_request()); }

// `at` has to name a member of an object: the root has no last part to erase, and an array takes
// no member name.
void erase(Json& value, const std::string& at) {
  Pointer pointer(at);
  // Json erases by key and not by pointer, hence the two steps: "/session/bike/profile/version" is
  // split into the object "/session/bike/profile" and the key "version".
  value[pointer.parent_pointer()].erase(pointer.back());
}

// The members of the object at `at` as an array in the order of `names`
// (null for a missing one), cut or padded with nulls to `length`.
void make_positional(Json& value, const std::string& at, const std::vector<const char*>& names,
                     std::size_t length) {
  // A reference into the whole value, so the assignment at the end replaces the object where it
  // stands. An empty `at` means the request itself.
  Json& object = value[Pointer(at)];
  Json array = Json::array();
  for (std::size_t i = 0; i < length; ++i) {
    // The index is tested first because `length` may go past the names: 8 for a bike has 7 names
    // and then a null. contains() comes before the lookup, since operator[] would add a missing
    // member to the object.
    const bool named = i < names.size() && object.contains(names[i]);
    array.push_back(named ? object[names[i]] : Json());
  }
  // Has to wait until the loop is done, as the loop still reads the members from this same object.
  object = std::move(array);
}

// The order is the reader's own order of positions, as in the lists below. Here an array must have
// all 8 elements, although question, focus, crew_chief and rejected_numbers may be missing from an
// object: 7 elements fail with `invalid length 7`.
const std::vector<const char*> kRequestNames = {
    "schema", "session", "question", "focus", "crew_chief", "tz", "attempt", "rejected_numbers"};
// wrtVersion and logBox may be cut off the end, so 5 elements read. The length in an error is the
// position of the first required element that is missing, not the array's size. With 3 elements
// ecuPartNumber at 3 may be absent but profile at 4 may not, hence `invalid length 4`.
const std::vector<const char*> kBikeNames = {"platform", "model",      "year",  "ecuPartNumber",
                                             "profile",  "wrtVersion", "logBox"};
// gear and mode, at 4 and 5, may be absent but stand before the required rows at 6. An array of 4
// therefore reports length 6, just as an array of 6 does.
const std::vector<const char*> kTableNames = {"id",   "kind", "label", "unit",
                                              "gear", "mode", "rows",  "cols"};
// Everything after reason may be cut off, so 9 elements are the least that read. deltaPct at 7 is
// optional too, so both 7 and 8 elements report length 8, the position of reason.
const std::vector<const char*> kChangeNames = {
    "id",     "tableId", "row",         "col",       "before",      "after", "delta", "deltaPct",
    "reason", "samples", "afrMeasured", "afrTarget", "afrErrorPct", "limit", "base",  "source"};
// Only suggestedDelta at the end may be cut off. The three optional members from neighborMin to
// suggested make an array of 7 report length 10, where advisory is missing.
const std::vector<const char*> kFlagNames = {
    "id",   "kind",        "tableId",     "row",       "col",      "value",
    "unit", "neighborMin", "neighborMax", "suggested", "advisory", "suggestedDelta"};
// ignitionNeverAdvance at 4 is required and the two after it are not, so 5 elements read. With 2
// elements the optional members at 2 and 3 are passed over and the report says 4.
const std::vector<const char*> kLimitsNames = {
    "maxFuelPctPerPass",    "minSamplesPerCell",  "noLeanAboveKpa",     "maxSmoothDelta",
    "ignitionNeverAdvance", "ignitionMaxStepDeg", "ignitionMaxTotalDeg"};
// Only changesOmitted may be left out: 3 elements read, and 2 stop at tablesTouched with length 2.
const std::vector<const char*> kSummaryNames = {"cellsChanged", "cellsFlagged", "tablesTouched",
                                                "changesOmitted"};

// One change to the sample request and what the reader says of the result. Since a case holds one
// change function, several edits are put together with both().
struct Case {
  // Printed with a failure, which is the only way to tell the rows of the table apart.
  const char* name;
  std::function<void(Json&)> change;
  // Compared as the start of the message, so a row may leave out the rest: "unknown variant `Rpm`"
  // passes without the list of units that follows it.
  const char* error;  // "" when the request reads
};

// The function runs long after this call has returned, so path and value are captured by copy. The
// pointer lookup adds a last member that is missing, which is how the rows for extra members, such
// as "/note", are made.
std::function<void(Json&)> set(std::string at, Json to) {
  return [at, to](Json& value) { value[Pointer(at)] = to; };
}

// A dropped member and one set to null are different tests:
// "/session/inputs/logs/0/channels/0/unit" gives a missing field when dropped, but an invalid type
// when null.
std::function<void(Json&)> drop(std::string at) {
  return [at](Json& value) { erase(value, at); };
}

// The list of names is copied into the function although it arrives by reference, so the function
// depends on nothing outside itself.
std::function<void(Json&)> positional(std::string at, const std::vector<const char*>& names,
                                      std::size_t length) {
  return [at, names, length](Json& value) { make_positional(value, at, names, length); };
}

// Runs `a` before `b`, so `b` sees what `a` left. Nested calls give three edits, as in the row for
// log faults.
std::function<void(Json&)> both(std::function<void(Json&)> a, std::function<void(Json&)> b) {
  return [a, b](Json& value) {
    a(value);
    b(value);
  };
}

// All 11 members in the order the message names them. It completes the two messages built below,
// so those rows check the list to its end.
const char kSessionNames[] =
    "expected one of `schema`, `sessionId`, `createdAt`, `app`, `bike`, `sensor`, `tables`, "
    "`changes`, `flags`, `inputs`, `summary`";

// Which fault wins: the members of an object are read in alphabetical order and the first bad one
// is reported, so a null `after` goes before a text in `before`. Missing members are looked for
// only after that, so the dropped id in that row is not named. They are reported in the order of
// the lists above: a flag without unit and advisory names unit, which would come second by
// alphabet.
TEST(ExplainRequestRead, FaultsAndWhatReads) {
  // The rows keep only the pointer from c_str(), so both strings must be declared before the table
  // and live as long as it does.
  const std::string session_unknown_aaa = std::string("unknown field `aaa`, ") + kSessionNames;
  // Names are matched with their case. The wrong spelling is met while the members are read, so it
  // is reported instead of the missing sessionId.
  const std::string session_lower_case = std::string("unknown field `sessionid`, ") + kSessionNames;
  // Number rules the rows pin down: a whole number is accepted where a float is wanted, but `12.0`
  // is refused where an integer is. 9223372036854775808 is 2 to the power 63, one more than an i64
  // can hold. A NaN in a required float is reported as null, while an infinite optional float
  // reads. Extra members are skipped in the request and its focus, but refused in the session and
  // in the app, bike, sensor, axis, filters and channel inside it.
  const Case cases[] = {
      // The request and its focus.
      {"request as an object", [](Json&) {}, ""},
      {"extra request member skipped", set("/note", "x"), ""},
      {"request without tz", drop("/tz"), "missing field `tz`"},
      {"empty request", [](Json& v) { v = Json::object(); }, "missing field `schema`"},
      {"request as null", [](Json& v) { v = nullptr; },
       "invalid type: null, expected struct ExplainRequest"},
      {"request array of 8", positional("", kRequestNames, 8), ""},
      {"request array of 7", positional("", kRequestNames, 7),
       "invalid length 7, expected struct ExplainRequest with 8 elements"},
      {"request array of 3", positional("", kRequestNames, 3),
       "invalid length 3, expected struct ExplainRequest with 8 elements"},
      {"request array of 9", positional("", kRequestNames, 9),
       "invalid length 9, expected fewer elements in array"},
      {"attempt 255", set("/attempt", 255), ""},
      {"attempt 256", set("/attempt", 256), "invalid value: integer `256`, expected u8"},
      {"attempt -1", set("/attempt", -1), "invalid value: integer `-1`, expected u8"},
      {"attempt 1.0", set("/attempt", 1.0), "invalid type: floating point `1.0`, expected u8"},
      {"attempt text", set("/attempt", "1"), "invalid type: string \"1\", expected u8"},
      {"schema any text", both(set("/schema", "anything"), set("/session/schema", "anything")), ""},
      {"focus text", set("/focus", "c1"), "invalid type: string \"c1\", expected struct Focus"},
      {"focus changeIds null", set("/focus/changeIds", nullptr),
       "invalid type: null, expected a sequence"},
      {"focus changeIds number", set("/focus/changeIds", 5),
       "invalid type: integer `5`, expected a sequence"},
      {"focus changeIds holds a number", set("/focus/changeIds", Json::array({"c1", 5})),
       "invalid type: integer `5`, expected a string"},
      {"focus extra member skipped", set("/focus/slot", 3), ""},
      {"question number", set("/question", 3), "invalid type: integer `3`, expected a string"},
      // The session and its app, bike and profile.
      {"session null", set("/session", nullptr),
       "invalid type: null, expected struct TuneSession"},
      {"empty session", set("/session", Json::object()), "missing field `schema`"},
      {"app null", set("/session/app", nullptr), "invalid type: null, expected struct AppInfo"},
      {"app number before a missing summary",
       both(set("/session/app", 5), drop("/session/summary")),
       "invalid type: integer `5`, expected struct AppInfo"},
      {"unknown aaa before a faulty bike", both(set("/session/aaa", 1), set("/session/bike", 5)),
       session_unknown_aaa.c_str()},
      {"sessionId in lower case", both(drop("/session/sessionId"), set("/session/sessionid", "s")),
       session_lower_case.c_str()},
      {"app extra member", set("/session/app/x", "y"),
       "unknown field `x`, expected one of `name`, `version`, `engine`"},
      {"bike extra member", set("/session/bike/color", "red"),
       "unknown field `color`, expected one of `platform`, `model`, `year`, `ecuPartNumber`, "
       "`profile`, `wrtVersion`, `logBox`"},
      {"profile extra member", set("/session/bike/profile/x", 1),
       "unknown field `x`, expected `id` or `version`"},
      {"year 2022.0", set("/session/bike/year", 2022.0),
       "invalid type: floating point `2022.0`, expected i64"},
      {"year text", set("/session/bike/year", "2022"),
       "invalid type: string \"2022\", expected i64"},
      {"year -5", set("/session/bike/year", -5), ""},
      {"bike array of 5", positional("/session/bike", kBikeNames, 5), ""},
      {"bike array of 4", positional("/session/bike", kBikeNames, 4),
       "invalid length 4, expected struct Bike with 7 elements"},
      {"bike array of 3", positional("/session/bike", kBikeNames, 3),
       "invalid length 4, expected struct Bike with 7 elements"},
      {"bike array of 8", positional("/session/bike", kBikeNames, 8),
       "invalid length 8, expected fewer elements in array"},
      {"profile with only id", drop("/session/bike/profile/version"), "missing field `version`"},
      {"profile version number", set("/session/bike/profile/version", 3),
       "invalid type: integer `3`, expected a string"},
      // Sensor, tables, changes and flags.
      {"sensor null", set("/session/sensor", nullptr),
       "invalid type: null, expected struct Sensor"},
      {"sensor fourth member", set("/session/sensor/extra", 1),
       "unknown field `extra`, expected one of `wideband`, `afrChannels`, `appliesTo`"},
      {"tables null", set("/session/tables", nullptr), "invalid type: null, expected a sequence"},
      {"tables empty", set("/session/tables", Json::array()), ""},
      {"axis extra member", set("/session/tables/0/rows/step", 1),
       "unknown field `step`, expected one of `name`, `unit`, `breakpoints`"},
      {"breakpoint null", set("/session/tables/0/cols/breakpoints/1", nullptr),
       "invalid type: null, expected f64"},
      {"gear and mode null", both(set("/session/tables/0/gear", nullptr),
                                  set("/session/tables/0/mode", nullptr)),
       ""},
      {"table array of 8", positional("/session/tables/0", kTableNames, 8), ""},
      {"table array of 6", positional("/session/tables/0", kTableNames, 6),
       "invalid length 6, expected struct TableRef with 8 elements"},
      {"table array of 4", positional("/session/tables/0", kTableNames, 4),
       "invalid length 6, expected struct TableRef with 8 elements"},
      {"row 3.0", set("/session/changes/0/row", 3.0),
       "invalid type: floating point `3.0`, expected i64"},
      {"row past i64", set("/session/changes/0/row", 9223372036854775808u),
       "invalid value: integer `9223372036854775808`, expected i64"},
      {"row -1", set("/session/changes/0/row", -1), ""},
      {"before integer", set("/session/changes/0/before", 5), ""},
      {"before null (not finite)", set("/session/changes/0/before", nullptr),
       "invalid type: null, expected f64"},
      {"after before before by name",
       both(both(set("/session/changes/0/before", "x"), set("/session/changes/0/after", nullptr)),
            drop("/session/changes/0/id")),
       "invalid type: null, expected f64"},
      {"before not finite", set("/session/changes/0/before", std::nan("")),
       "invalid type: null, expected f64"},
      {"optional float null", set("/session/changes/0/afrTarget", nullptr), ""},
      {"optional float not finite", set("/session/changes/0/afrTarget", HUGE_VAL), ""},
      {"limit null", set("/session/changes/0/limit", nullptr), ""},
      {"limit empty", set("/session/changes/0/limit", Json::object()), "missing field `kind`"},
      {"limit value null", set("/session/changes/0/limit/value", nullptr),
       "invalid type: null, expected f64"},
      {"reason any text", set("/session/changes/0/reason", "never written"), ""},
      {"change with only its required members",
       [](Json& v) {
         // The eight members a change can do without. What stays is id to delta and reason.
         for (const char* name : {"deltaPct", "samples", "afrMeasured", "afrTarget", "afrErrorPct",
                                  "limit", "base", "source"}) {
           // Erasing a key that is not there does nothing, so the row does not depend on which of
           // these the sample fills.
           v["session"]["changes"][0].erase(name);
         }
       },
       ""},
      {"change array of 9", positional("/session/changes/0", kChangeNames, 9), ""},
      {"change array of 8", positional("/session/changes/0", kChangeNames, 8),
       "invalid length 8, expected struct ChangeOut with 16 elements"},
      {"change array of 7", positional("/session/changes/0", kChangeNames, 7),
       "invalid length 8, expected struct ChangeOut with 16 elements"},
      {"change array of 17", positional("/session/changes/0", kChangeNames, 17),
       "invalid length 17, expected fewer elements in array"},
      {"flag value null", set("/session/flags/0/value", nullptr),
       "invalid type: null, expected f64"},
      {"flag without unit and advisory",
       both(drop("/session/flags/0/unit"), drop("/session/flags/0/advisory")),
       "missing field `unit`"},
      {"advisory 0", set("/session/flags/0/advisory", 0),
       "invalid type: integer `0`, expected a boolean"},
      {"advisory text", set("/session/flags/0/advisory", "true"),
       "invalid type: string \"true\", expected a boolean"},
      {"flag array of 11", positional("/session/flags/0", kFlagNames, 11), ""},
      {"flag array of 10", positional("/session/flags/0", kFlagNames, 10),
       "invalid length 10, expected struct FlagOut with 12 elements"},
      {"flag array of 7", positional("/session/flags/0", kFlagNames, 7),
       "invalid length 10, expected struct FlagOut with 12 elements"},
      // Unit words.
      {"unit object", set("/session/tables/0/unit", Json{{"kpa", nullptr}}), ""},
      {"unit object with a value", set("/session/tables/0/unit", Json{{"kpa", 1}}),
       "invalid type: integer `1`, expected unit"},
      {"unit capitals", set("/session/tables/0/unit", "KPA"),
       "unknown variant `KPA`, expected one of `pct`, `deg`, `afr`, `lambda`, `ms`, `s`, `rpm`, "
       "`kpa`, `degc`, `kmh`, `hz`, `count`, `raw`"},
      {"unit leading blank", set("/session/tables/0/unit", " kpa"), "unknown variant ` kpa`"},
      {"unknown word as a member name", set("/session/tables/0/unit", Json{{"Kpa", 1}}),
       "unknown variant `Kpa`"},
      {"unit empty object", set("/session/tables/0/unit", Json::object()),
       "invalid value: map, expected map with a single key"},
      {"unit two members", set("/session/tables/0/unit", Json{{"kpa", nullptr}, {"rpm", nullptr}}),
       "invalid value: map, expected map with a single key"},
      {"unit number", set("/session/tables/0/unit", 5),
       "invalid type: integer `5`, expected enum Unit"},
      // Inputs and summary.
      {"filters null", set("/session/inputs/filters", nullptr),
       "invalid type: null, expected struct FiltersOut"},
      {"filters extra member", set("/session/inputs/filters/note", "x"), "unknown field `note`"},
      {"logs empty", set("/session/inputs/logs", Json::array()), ""},
      {"channels empty", set("/session/inputs/logs/0/channels", Json::array()), ""},
      {"channel extra member", set("/session/inputs/logs/0/channels/0/x", 1),
       "unknown field `x`, expected `name` or `unit`"},
      {"channel unit null", set("/session/inputs/logs/0/channels/0/unit", nullptr),
       "invalid type: null, expected enum Unit"},
      {"channel unit missing", drop("/session/inputs/logs/0/channels/0/unit"),
       "missing field `unit`"},
      {"channel unit capital", set("/session/inputs/logs/0/channels/0/unit", "Rpm"),
       "unknown variant `Rpm`"},
      {"log faults: channels first by name",
       both(both(set("/session/inputs/logs/0/source", 5),
                 set("/session/inputs/logs/0/channels", nullptr)),
            drop("/session/inputs/logs/0/id")),
       "invalid type: null, expected a sequence"},
      {"log without id", drop("/session/inputs/logs/0/id"), "missing field `id`"},
      {"source any text", set("/session/inputs/logs/0/source", "made up"), ""},
      {"samplesKept 12.0", set("/session/inputs/logs/0/samplesKept", 12.0),
       "invalid type: floating point `12.0`, expected i64"},
      {"samplesKept past i64", set("/session/inputs/logs/0/samplesKept", 9223372036854775808u),
       "invalid value: integer `9223372036854775808`, expected i64"},
      {"samplesKept -1", set("/session/inputs/logs/0/samplesKept", -1), ""},
      {"durationS integer", set("/session/inputs/logs/0/durationS", 95), ""},
      {"durationS null", set("/session/inputs/logs/0/durationS", nullptr),
       "invalid type: null, expected f64"},
      {"excludeIdle 0", set("/session/inputs/filters/excludeIdle", 0),
       "invalid type: integer `0`, expected a boolean"},
      {"limits without optional members",
       [](Json& v) {
         // Leaves the three required limits: maxFuelPctPerPass, minSamplesPerCell and
         // ignitionNeverAdvance.
         for (const char* name : {"noLeanAboveKpa", "maxSmoothDelta", "ignitionMaxStepDeg",
                                  "ignitionMaxTotalDeg"}) {
           v["session"]["inputs"]["limits"].erase(name);
         }
       },
       ""},
      {"limits optional members null",
       [](Json& v) {
         // The same four members as in the row before, now present but null: for an optional
         // member both forms must read.
         for (const char* name : {"noLeanAboveKpa", "maxSmoothDelta", "ignitionMaxStepDeg",
                                  "ignitionMaxTotalDeg"}) {
           v["session"]["inputs"]["limits"][name] = nullptr;
         }
       },
       ""},
      {"limits array of 5", positional("/session/inputs/limits", kLimitsNames, 5), ""},
      {"limits array of 4", positional("/session/inputs/limits", kLimitsNames, 4),
       "invalid length 4, expected struct LimitsOut with 7 elements"},
      {"limits array of 2", positional("/session/inputs/limits", kLimitsNames, 2),
       "invalid length 4, expected struct LimitsOut with 7 elements"},
      {"summary array of 3", positional("/session/summary", kSummaryNames, 3), ""},
      {"summary array of 2", positional("/session/summary", kSummaryNames, 2),
       "invalid length 2, expected struct Summary with 4 elements"},
      {"summary array of 5", positional("/session/summary", kSummaryNames, 5),
       "invalid length 5, expected fewer elements in array"},
  };
  for (const Case& c : cases) {
    // Taken anew for each row, because the edits change it and the reader then takes it over by
    // move.
    Json value = sample_value();
    c.change(value);
    Result<ExplainRequest> read = read_explain_request(std::move(value));
    // Made a std::string so that the characters are compared and not the two pointers.
    if (std::string(c.error).empty()) {
      // The streamed part is evaluated only when the check fails, so error() is not asked of a
      // request that read.
      EXPECT_TRUE(read.ok()) << c.name << ": " << read.error();
    } else {
      // Stops the test at the first request that reads when it should not, because the next line
      // needs an error to look at.
      ASSERT_FALSE(read.ok()) << c.name;
      // Checks the start only, with the full message printed when it differs.
      EXPECT_TRUE(read.error().starts_with(c.error)) << c.name << ": " << read.error();
    }
  }
}

// What the cases that read hold afterwards.
TEST(ExplainRequestRead, AbsentDefaultedAndKeptValues) {
  // Reads the sample after one change. It uses EXPECT because ASSERT returns without a value and
  // cannot stand in a function that returns one; after a failure an empty request is handed back
  // instead.
  auto read = [](const std::function<void(Json&)>& change) {
    Json value = sample_value();
    change(value);
    Result<ExplainRequest> request = read_explain_request(std::move(value));
    EXPECT_TRUE(request.ok()) << request.error();
    // Moving the Result first lets value() give up the request instead of copying it.
    return request.ok() ? std::move(request).value() : ExplainRequest{};
  };
  const ExplainRequest full = read([](Json&) {});
  // With no change at all, reading and writing must give the sample back, which shows that no
  // member it holds is lost on the way.
  EXPECT_EQ(write_explain_request(full), sample_value());

  // Three ways to say "nothing": the member erased, the member null, and a null at its position in
  // an array. The first two are wrapped in std::function because the elements of the list must
  // share one type.
  for (const auto& change :
       {std::function<void(Json&)>([](Json& v) {
          for (const char* name : {"question", "focus", "crew_chief", "rejected_numbers"}) {
            v.erase(name);
          }
        }),
        std::function<void(Json&)>([](Json& v) {
          for (const char* name : {"question", "focus", "crew_chief", "rejected_numbers"}) {
            v[name] = nullptr;
          }
        }),
        positional("", kRequestNames, 8)}) {
    // The four members are set to null before the change is made. The positional case needs this:
    // it copies what the object holds, so without it the sample's own values could land at
    // positions 2, 3, 4 and 7.
    const ExplainRequest bare = read([&](Json& v) {
      for (const char* name : {"question", "focus", "crew_chief", "rejected_numbers"}) {
        v[name] = nullptr;
      }
      change(v);
    });
    // One member that is present makes the whole condition true, so all four have to be absent in
    // each of the three forms.
    EXPECT_FALSE(bare.question || bare.focus || bare.crew_chief || bare.rejected_numbers);
  }

  // The rejected numbers are kept as raw JSON without a check of their type, so a text and a null
  // inside the list survive.
  EXPECT_EQ(*read(set("/rejected_numbers", Json::array({3, "x", nullptr}))).rejected_numbers,
            Json::array({3, "x", nullptr}));
  // Zero is a value and not an absence: only null or a missing member leaves the field empty.
  EXPECT_EQ(*read(set("/rejected_numbers", 0)).rejected_numbers, Json(0));
  // The top of the u8 range has to arrive unchanged; 256 is refused in the table above.
  EXPECT_EQ(read(set("/attempt", 255)).attempt, 255);
  // A signed count the engine never writes negative still writes back as read.
  EXPECT_EQ(write_explain_request(
                read(set("/session/sensor/afrChannels", -1)))["session"]["sensor"]["afrChannels"],
            -1);

  // An empty focus differs from none: both forms give a focus that is present and holds nothing.
  // An empty array is enough here, while the request itself needs its full length.
  for (const Json& empty : {Json::object(), Json::array()}) {
    const ExplainRequest r = read(set("/focus", empty));
    // The next line goes through the optional, so an absent focus has to end the test here.
    ASSERT_TRUE(r.focus);
    EXPECT_TRUE(r.focus->change_ids.empty() && r.focus->flag_ids.empty() && !r.focus->table_id);
  }
  // The outer array is the focus by position and the inner one its first member, changeIds. The
  // members after it are left out and take their defaults.
  const ExplainRequest listed = read(set("/focus", Json::array({Json::array({"c1"})})));
  EXPECT_EQ(listed.focus->change_ids, std::vector<std::string>{"c1"});

  // Cutting the array after profile must not shift anything: the part number at position 3 still
  // lands in its own field, and only the two members cut off are absent.
  const Bike bike = read(positional("/session/bike", kBikeNames, 5)).session.bike;
  EXPECT_EQ(bike.ecu_part_number, "38770-MKR-D21");
  EXPECT_FALSE(bike.wrt_version || bike.log_box);
  // The year is a plain signed number without a range check, so a negative one is kept as it is.
  EXPECT_EQ(read(set("/session/bike/year", -5)).session.bike.year, -5);

  // Nine elements end with reason, so deltaPct at position 7 is still there with the sample's
  // 3.75, and the seven members after reason are absent.
  const ChangeOut change =
      read(positional("/session/changes/0", kChangeNames, 9)).session.changes[0];
  EXPECT_EQ(change.delta_pct, 3.75);
  EXPECT_FALSE(change.samples || change.afr_measured || change.afr_target || change.afr_error_pct ||
               change.limit || change.base || change.source);
  // A JSON integer in a float field becomes the double 5.0.
  EXPECT_EQ(read(set("/session/changes/0/before", 5)).session.changes[0].before, 5.0);

  // A null gear and a missing mode must end up the same, both absent.
  const TableRef table =
      read(both(set("/session/tables/0/gear", nullptr), drop("/session/tables/0/mode")))
          .session.tables[0];
  EXPECT_FALSE(table.gear || table.mode);
  // A unit may also be written as an object with one member whose value is null; the member's name
  // is then the unit word.
  EXPECT_EQ(read(set("/session/tables/0/unit", Json{{"kpa", nullptr}})).session.tables[0].unit,
            Unit::kpa);

  // With 11 of 12 elements only the last member is cut off, so it has to be absent and not zero.
  EXPECT_FALSE(
      read(positional("/session/flags/0", kFlagNames, 11)).session.flags[0].suggested_delta);
  // maxSmoothDelta at position 3 is inside the five elements and keeps its 2.0. The two ignition
  // limits at 5 and 6 are cut off.
  const LimitsOut limits =
      read(positional("/session/inputs/limits", kLimitsNames, 5)).session.inputs.limits;
  EXPECT_EQ(limits.max_smooth_delta, 2.0);
  EXPECT_FALSE(limits.ignition_max_step_deg || limits.ignition_max_total_deg);
  // Three elements stop just before changesOmitted, which then is absent and not a count of zero.
  EXPECT_FALSE(
      read(positional("/session/summary", kSummaryNames, 3)).session.summary.changes_omitted);
  // The same widening as for `before`, for a duration in a log: 95 becomes 95.0.
  EXPECT_EQ(read(set("/session/inputs/logs/0/durationS", 95)).session.inputs.logs[0].duration_s,
            95.0);
  // The count is signed and not checked for sense, so -1 is kept.
  EXPECT_EQ(read(set("/session/inputs/logs/0/samplesKept", -1)).session.inputs.logs[0].samples_kept,
            -1);
}

// Ride, table and analysis through the real engine: its answer reads and
// writes again to the same bytes, as long as encode_explain_request counts.
TEST(ExplainRequestRead, TheEngineAnswerRoundTripsByteForByte) {
  // The one state all the operations below work on: each leaves in it what the next one needs, so
  // their order is fixed.
  EngineState state = make_engine_state();
  // Each line holds the arguments of the operation at the same index in `ops`. The log has four
  // samples at 4000 rpm and 60 IAP, one more than the three that min_samples asks for. Their AFR
  // averages 14.0 against a target of 13, which gives the analysis something to change.
  const char* lines[] = {
      R"({"table_id": "fuel_iap", "instance": "lower", "text": "RPM\t20\t60\t100\r\n2000\t1000\t1000\t1000\r\n4000\t1000\t1000\t1000\r\n6000\t1000\t1000\t1000\r\n"})",
      R"({"name": "ride.csv", "text": "Time,RPM,IAP,AFR\n0.00,4000,60,13.9\n0.02,4000,60,14.1\n0.04,4000,60,13.9\n0.06,4000,60,14.1\n"})",
      R"({"slot": "unknown/fuel_iap/lower", "target_afr": 13, "filters": {"warm_coolant_c": 70, "idle_rpm": 1800, "idle_tps": 2, "afr_min": 10, "afr_max": 17, "decel_tps": 1, "delay_curve": []}, "config": {"max_pct": 8, "min_samples": 3, "no_lean_above_load": 80, "deadband_pct": 0.5}})",
  };
  // The analysis comes last because its slot ends in the pasted table's id and instance, and it
  // needs the log as well.
  const char* ops[] = {"table.paste", "log.import", "fuel.analyze"};
  // The bound is written out, so a further operation needs an entry in both arrays and a higher
  // number here.
  for (int i = 0; i < 3; ++i) {
    EngineReply reply = run_engine_op(state, ops[i], parse_json(lines[i]).value());
    // A failed step stops the test with its own error, so that it does not show up later as a
    // puzzling difference in the bytes.
    ASSERT_EQ(reply.kind, EngineReply::Kind::value) << ops[i] << ": " << reply.error;
  }
  // In these nested braces a list of pairs that start with a text becomes an object, and `{"c1"}`
  // alone becomes an array with one element.
  const Json args = {{"created_at", "2025-03-07T09:05:01Z"},
                     {"session_id", "gl_20250307090501"},
                     {"question", "Why so rich?"},
                     {"focus", {{"changeIds", {"c1"}}}},
                     {"crew_chief", "Doc"},
                     {"tz", "Europe/Berlin"},
                     {"table_slot", nullptr}};
  // Builds the request from the table, the log and the analysis now held in the state.
  EngineReply reply = run_engine_op(state, "halvex.request", args);
  ASSERT_EQ(reply.kind, EngineReply::Kind::value) << reply.error;
  // The text is kept as the engine wrote it, since a parsed value would no longer show how a
  // number was spelled.
  const std::string engine_text = reply.take_value_text();
  // Guards the test itself: with no changes in the session the round trip would pass without ever
  // reading one.
  ASSERT_FALSE(parse_json(engine_text).value()["session"]["changes"].empty());

  Result<ExplainRequest> read = read_explain_request(parse_json(engine_text).value());
  ASSERT_TRUE(read.ok()) << read.error();
  // Stricter than comparing two Json values: the order of the members and the spelling of the
  // numbers have to match too.
  EXPECT_EQ(write_json(write_explain_request(read.value())), engine_text);
  // Compares the length alone, so that a size limit measured on the encoded request agrees with
  // the engine's text.
  EXPECT_EQ(encode_explain_request(read.value()).size(), engine_text.size());
}

// The part readers are called without a request around them, so each must cope by itself with null
// and with the positional form.
TEST(ExplainRequestRead, PartReadersTakeTheirOwnValues) {
  EXPECT_EQ(read_unit_word("count").value(), Unit::count);
  // A unit has no empty form, so null is a fault here, unlike for the limit and the focus below.
  EXPECT_EQ(read_unit_word(nullptr).error(), "invalid type: null, expected enum Unit");
  // Null is a successful answer that holds nothing: value() may be called, and the optional inside
  // it is empty.
  EXPECT_FALSE(read_limit_out(nullptr).value());
  EXPECT_FALSE(read_focus(nullptr).value());
  // A null in the last position counts as absent, so all four elements may be given without a
  // count of omitted changes.
  EXPECT_EQ(read_summary(Json::array({1, 2, 3, nullptr})).value().cells_changed, 1);
  // Five elements are enough for the limits, with nulls for the two optional ones in the middle;
  // 20 stands at position 1, minSamplesPerCell.
  EXPECT_EQ(
      read_limits_out(Json::array({8.0, 20, nullptr, nullptr, true})).value().min_samples_per_cell,
      20);
  // The outer array is the list and the inner one a channel by position, its name before its unit.
  EXPECT_EQ(read_channel_list(Json::array({Json::array({"RPM", "rpm"})})).value()[0].unit,
            Unit::rpm);
}

}  // namespace
}  // namespace gearloom
