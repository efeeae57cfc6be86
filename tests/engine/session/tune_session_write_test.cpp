// The tune-session document's two written forms and the explanation
// request's writers: which members are written, in which order, and how
// numbers that are not finite come out.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "engine/session/explain_request_write.h"
#include "engine/session/tune_session_encode.h"
#include "engine/session/tune_session_write.h"
#include "tests/engine/session/tune_session_fixture.h"
#include "tests/engine/special_values.h"

namespace gearloom::testing {
namespace {

// Returns the member names in the order the Json object yields them. The tests compare the whole
// list, so a missing name, an extra one or a changed order each fail.
std::vector<std::string> keys_of(const Json& object) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : object.items()) keys.push_back(key);
  return keys;
}

using Keys = std::vector<std::string>;

// Compares whole texts for changes, flags and limits, so a writer that put an unset optional
// member out as null would fail here, not only one that invented a value.
TEST(TuneSessionWrite, OptionalMembersLeftOutWhenAbsent) {
  // No deltaPct is set on this change, and the expected text has no such member. Absent means left
  // out, which differs from the null that a present but non-finite number gives in the next test.
  ChangeOut change = make_change("c-1", "t", 10.0, 11.0);
  EXPECT_EQ(write_json(write_session_changes({change})),
            R"([{"after":11.0,"before":10.0,"col":1,"delta":1.0,"id":"c-1","reason":"smoothing",)"
            R"("row":1,"tableId":"t"}])");

  FlagOut flag = make_flag("f-1", "t", 12.5);
  EXPECT_EQ(write_json(write_session_flags({flag})),
            R"([{"advisory":true,"col":0,"id":"f-1","kind":"etv_backwards","row":0,)"
            R"("tableId":"t","unit":"pct","value":12.5}])");

  // Only the names are compared here, because rows and cols are nested objects. An unset gear and
  // mode leave no name behind.
  TableRef table = make_table("t", "etv", Unit::pct);
  EXPECT_EQ(keys_of(write_session_tables({table})[0]),
            (Keys{"cols", "id", "kind", "label", "rows", "unit"}));

  // Only two limits are set. ignitionNeverAdvance still appears as true, from the default of
  // LimitsOut, while the optional limits stay out.
  LimitsOut limits;
  limits.max_fuel_pct_per_pass = 8.0;
  limits.min_samples_per_cell = 20;
  EXPECT_EQ(write_json(write_session_inputs(Inputs{{}, {}, limits})["limits"]),
            R"({"ignitionNeverAdvance":true,"maxFuelPctPerPass":8.0,"minSamplesPerCell":20})");
}

// JSON has no spelling for NaN or infinity, so both writers must give null and keep the member or
// array element in its place.
TEST(TuneSessionWrite, NonFiniteNumbersAreNullInBothForms) {
  TuneSession session = make_valid_session();
  // One change is enough, and with a single change a match can't come from another entry.
  session.changes.resize(1);
  session.changes[0].delta_pct = kNaN;
  session.changes[0].after = std::numeric_limits<double>::infinity();
  // The unreadable breakpoint sits in the middle: dropping it instead of writing null would
  // shorten the axis and shift 3000 to the wrong row.
  session.tables[0].rows.breakpoints = {1000.0, kNaN, 3000.0};

  const std::string value = write_json(write_tune_session(session));
  EXPECT_NE(value.find(R"("after":null)"), std::string::npos);
  EXPECT_NE(value.find(R"("deltaPct":null)"), std::string::npos);
  EXPECT_NE(value.find(R"("breakpoints":[1000.0,null,3000.0])"), std::string::npos);

  const std::string compact = encode_tune_session_text(session);
  // The delta stays 2.0 although after is now infinite, so the writer copies the stored delta and
  // doesn't work it out from before and after.
  EXPECT_NE(compact.find(R"("after":null,"delta":2.0,"deltaPct":null,)"), std::string::npos);
  EXPECT_NE(compact.find(R"("breakpoints":[1000.0,null,3000.0])"), std::string::npos);
}

// The value form is a Json object, which yields its members sorted by name. The compact form is
// written member by member, so its order is a property of the encoder and has to be pinned on the
// text itself.
TEST(TuneSessionWrite, ValueFormSortsMembersAndCompactFormKeepsDeclarationOrder) {
  TuneSession session = make_valid_session();
  Json value = write_tune_session(session);
  EXPECT_EQ(keys_of(value), (Keys{"app", "bike", "changes", "createdAt", "flags", "inputs",
                                  "schema", "sensor", "sessionId", "summary", "tables"}));
  EXPECT_EQ(value["bike"]["year"], Json(2021));
  // Json compares integers and floating numbers by value, so the check above would also accept
  // 2021.0. This one makes sure the year is held as an integer.
  EXPECT_TRUE(value["bike"]["year"].is_number_integer());

  const std::string compact = encode_tune_session_text(session);
  const Keys order = {"schema", "sessionId", "createdAt", "app",    "bike",   "sensor",
                      "tables", "changes",   "flags",     "inputs", "summary"};
  // Each search starts where the last key was found, so a key written before its predecessor is
  // not found from there and the test stops with that key's name.
  std::size_t at = 0;
  for (const std::string& key : order) {
    const std::size_t found = compact.find("\"" + key + "\":", at);
    ASSERT_NE(found, std::string::npos) << key;
    at = found;
  }
  EXPECT_TRUE(compact.starts_with(
      R"({"schema":"zavri.tunesession/2","sessionId":"s-20240101T000000Z","createdAt")"));
  EXPECT_NE(compact.find(R"({"platform":"SC82","model":"CBR1000RR-R","year":2021,)"
                         R"("profile":{"id":"sc82","version":"0.2.2"}})"),
            std::string::npos);
  EXPECT_NE(compact.find(R"("limits":{"maxFuelPctPerPass":8.0,"minSamplesPerCell":20,)"
                         R"("ignitionNeverAdvance":false,"ignitionMaxStepDeg":0.5,)"
                         R"("ignitionMaxTotalDeg":2.0})"),
            std::string::npos);
  // Matching the end of the text, closing brace included, shows that nothing is written after the
  // summary.
  EXPECT_TRUE(compact.ends_with(
      R"("summary":{"cellsChanged":2,"cellsFlagged":1,"tablesTouched":2,"changesOmitted":0}})"));
  // Both forms hold the same value.
  EXPECT_EQ(parse_json(compact).value(), value);
}

// Sets the optional members that the valid session is not given elsewhere, to show where each one
// falls among the fixed members.
TEST(TuneSessionWrite, EveryOptionalMemberInDeclarationOrder) {
  TuneSession session = make_valid_session();
  session.bike.ecu_part_number = "38770-MKR-D21";
  session.bike.wrt_version = "3.2";
  session.bike.log_box = "LB-1";
  TableRef& table = session.tables[0];
  table.gear = 1;
  table.mode = "A";
  table.rows.breakpoints = {1000.0};
  table.cols.breakpoints = {0.0};
  // Shrinking to one table keeps the first element in place, so the reference above stays valid.
  // It also lets the expected piece close the array right after that table.
  session.tables.resize(1);
  ChangeOut& change = session.changes[0];
  change.samples = 42;
  change.afr_measured = 13.0;
  change.afr_target = 13.2;
  change.afr_error_pct = -1.5;
  // The limit is an object of its own in the text, with kind, value and unit, not three flat
  // members of the change.
  change.limit = LimitOut{"max_pct_per_pass", 8.0, Unit::pct};
  change.base = 50.0;
  change.source = "spark_model";
  session.changes.resize(1);
  // In the expected flag, advisory stands between suggested and suggestedDelta, so the optional
  // members are not simply gathered at the end.
  FlagOut& flag = session.flags[0];
  flag.neighbor_min = 1.0;
  flag.neighbor_max = 2.0;
  flag.suggested = 13.0;
  flag.suggested_delta = 1.0;
  session.inputs.limits.no_lean_above_kpa = 90.0;
  session.inputs.limits.max_smooth_delta = 2.0;
  // With a single channel, the expected text can close the channels array right after RPM.
  session.inputs.logs[0].channels.resize(1);

  const std::string compact = encode_tune_session_text(session);
  // Each piece is one top-level member written out in full, with the comma that follows it. Order
  // inside a member is checked here; the order of the top-level members is checked by the test
  // before this one.
  for (const char* piece :
       {R"("bike":{"platform":"SC82","model":"CBR1000RR-R","year":2021,)"
        R"("ecuPartNumber":"38770-MKR-D21","profile":{"id":"sc82","version":"0.2.2"},)"
        R"("wrtVersion":"3.2","logBox":"LB-1"},)",
        R"("sensor":{"wideband":"ZT-3","afrChannels":1,"appliesTo":"all_cylinders"},)",
        R"("tables":[{"id":"fuel_iap_g1","kind":"fuel_iap","label":"Table fuel_iap_g1",)"
        R"("unit":"pct","gear":1,"mode":"A","rows":{"name":"rpm","unit":"rpm",)"
        R"("breakpoints":[1000.0]},"cols":{"name":"tps","unit":"pct","breakpoints":[0.0]}}],)",
        R"("changes":[{"id":"fuel-1","tableId":"fuel_iap_g1","row":1,"col":1,"before":50.0,)"
        R"("after":52.0,"delta":2.0,"deltaPct":4.0,"reason":"fuel_from_logs","samples":42,)"
        R"("afrMeasured":13.0,"afrTarget":13.2,"afrErrorPct":-1.5,)"
        R"("limit":{"kind":"max_pct_per_pass","value":8.0,"unit":"pct"},"base":50.0,)"
        R"("source":"spark_model"}],)",
        R"("flags":[{"id":"etv-3","kind":"etv_backwards","tableId":"fuel_iap_g1","row":0,)"
        R"("col":0,"value":12.0,"unit":"pct","neighborMin":1.0,"neighborMax":2.0,)"
        R"("suggested":13.0,"advisory":true,"suggestedDelta":1.0}],)",
        R"("inputs":{"logs":[{"id":"log-1","source":"wrt_csv","durationS":600.0,)"
        R"("sampleHz":20.0,"samplesKept":9000,"samplesTotal":12000,)"
        R"("channels":[{"name":"RPM","unit":"rpm"}]}],"filters":{"coolantMinC":60.0,)"
        R"("afrMin":10.0,"afrMax":18.0,"transportDelayMs":80.0,"excludeClutch":true,)"
        R"("excludeNeutral":true,"excludeDecelCut":true,"excludeIdle":false},)"
        R"("limits":{"maxFuelPctPerPass":8.0,"minSamplesPerCell":20,"noLeanAboveKpa":90.0,)"
        R"("maxSmoothDelta":2.0,"ignitionNeverAdvance":false,"ignitionMaxStepDeg":0.5,)"
        R"("ignitionMaxTotalDeg":2.0}},)"}) {
    // A failed piece is printed and the loop goes on, so one run shows every member that differs.
    EXPECT_NE(compact.find(piece), std::string::npos) << piece;
  }
  // Parsing sorts the members again, so this equality ignores order. It catches a member or value
  // that one of the two forms writes and the other doesn't.
  EXPECT_EQ(parse_json(compact).value(), write_tune_session(session));
}

// Separates a request without a focus, which has no focus member, from one with an empty focus,
// which writes an empty object.
TEST(ExplainRequestWrite, BareRequestAndEmptyFocus) {
  ExplainRequest request;
  request.session = make_valid_session();
  request.tz = "UTC";
  // The session is encoded alone and then expected unchanged inside the request, so both paths
  // must give the same bytes for it. The attempt of 1 is not set here and comes from the default.
  const std::string session = encode_tune_session_text(request.session);
  EXPECT_EQ(encode_explain_request(request), R"({"schema":"zavri.tuneexplain/1","session":)" +
                                                 session + R"(,"tz":"UTC","attempt":1})");
  EXPECT_EQ(keys_of(write_explain_request(request)), (Keys{"attempt", "schema", "session", "tz"}));

  request.focus = Focus{};
  EXPECT_TRUE(encode_explain_request(request).ends_with(R"(,"focus":{},"tz":"UTC","attempt":1})"));
  EXPECT_EQ(write_explain_request(request)["focus"], Json::object());
}

// Every optional member of the request is set, so the text after the session shows their full
// order.
TEST(ExplainRequestWrite, FullRequestInDeclarationOrder) {
  ExplainRequest request;
  request.session = make_valid_session();
  request.question = "why?";
  // The second list is empty and the expected focus has no member for it: an empty list is left
  // out, not written as an empty array.
  request.focus = Focus{{"fuel-1"}, {}, "ign_g1"};
  request.crew_chief = "Doc";
  request.tz = "Europe/Rome";
  request.attempt = 2;
  // The source text puts z before a, but the expected tail has a first. This member is a Json
  // value, so its own names come out sorted even in the compact form, and a null inside it is
  // kept.
  request.rejected_numbers = Json::parse(R"({"z":[1.5],"a":null})");
  const std::string compact = encode_explain_request(request);
  // Cuts the session off, which stands before the question and is covered by other tests.
  const std::string tail = compact.substr(compact.find(R"(,"question")"));
  EXPECT_EQ(tail, R"(,"question":"why?","focus":{"changeIds":["fuel-1"],"tableId":"ign_g1"},)"
                  R"("crew_chief":"Doc","tz":"Europe/Rome","attempt":2,)"
                  R"("rejected_numbers":{"a":null,"z":[1.5]}})");
  Json value = write_explain_request(request);
  EXPECT_EQ(keys_of(value), (Keys{"attempt", "crew_chief", "focus", "question", "rejected_numbers",
                                  "schema", "session", "tz"}));
  EXPECT_EQ(parse_json(compact).value(), value);
  // The names the writer uses and the names the check knows must agree. A request member added to
  // only one of them makes this fail.
  EXPECT_EQ(find_unexpected_request_field(value), std::nullopt);
}

// Only names are judged: schema and tz hold plain numbers here and still pass.
TEST(ExplainRequestWrite, UnexpectedFieldIsTheFirstForeignKey) {
  // Two foreign names are given with zz first. The answer is extra, because the object is walked
  // in sorted order and not in the order of this list.
  Json value = {{"schema", 1}, {"tz", 1}, {"zz", 1}, {"extra", 1}};
  EXPECT_EQ(find_unexpected_request_field(value), "extra");
  EXPECT_EQ(find_unexpected_request_field(Json::object()), std::nullopt);
}

}  // namespace
}  // namespace gearloom::testing
