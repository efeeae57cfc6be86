// The explanation operations: the fixed texts, the tune-session document and
// the explanation request with its retries; none of them changes the state.
#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "engine/explain/explain_request_build.h"
#include "engine/explain/explain_texts.h"
#include "engine/ops/tune_session_build.h"
#include "tests/engine/engine_fixture.h"

namespace gearloom::testing {
namespace {

// Drives the halvex operations through the engine and checks their answers, their refusals and
// that the engine is left as it was. The Halvex fixture wraps each such call between two
// observations of the state, and refusal and answer then unpack the reply. Changes to explain come
// either from pasting a spiked table and checking it several times, or from a bulky state written
// directly into the engine. HalvexRetry also builds requests without the engine at a chosen
// budget, to tell at which budget the engine stopped. The fixed time and id given here keep
// replies repeatable.
const Json kSessionArgs = {{"created_at", "2026-01-02T03:04:05Z"}, {"session_id", "s-1"}};

// Works on its own copy of args, so the shared kSessionArgs stays intact; a key present in both
// takes the value from more.
Json with(Json args, const Json& more) {
  for (const auto& [key, value] : more.items()) args[key] = value;
  return args;
}

// A row of ignition cells at 9 degrees with a spike of 12 at every third
// cell from the second: each check proposes one change per spike.
std::string spiked_ignition_table(std::size_t spikes_per_row, std::size_t spiked_rows) {
  std::string text;
  for (std::size_t r = 0; r < 35; ++r) {
    for (std::size_t c = 0; c < 30; ++c) {
      if (c > 0) text += ';';
      // Spikes fall on rows and columns 1, 4, 7 and so on, with two plain cells between them, so
      // no spike is a neighbour of another. The 35 x 30 table has room for 12 spiked rows of 10
      // spikes; larger arguments add nothing.
      const bool spike = r % 3 == 1 && r / 3 < spiked_rows && c % 3 == 1 && c / 3 < spikes_per_row;
      text += spike ? "12" : "9";
    }
    text += '\n';
  }
  return text;
}

class Halvex : public EngineTest {
 public:
  // What an explanation operation must leave as it was.
  struct Observed {
    std::string snapshot;
    std::string session;
    std::uint64_t next_id = 0;
  };
  Observed observe() {
    // The export is given a constant time so that two exports of an unchanged state are the same
    // text.
    return Observed{write_json(ok("state")), write_json(ok("session.export", {{"now_unix", 1}})),
                    state.next_id};
  }
  // Runs the call and checks that it changed nothing.
  EngineReply call_unchanged(std::string_view name, const Json& args) {
    // A refused call is held to the same rule as an answered one, since both refusal and answer go
    // through here.
    const Observed before = observe();
    EngineReply reply = call(name, args);
    const Observed after = observe();
    EXPECT_EQ(before.snapshot, after.snapshot) << name;
    EXPECT_EQ(before.session, after.session) << name;
    EXPECT_EQ(before.next_id, after.next_id) << name;
    return reply;
  }
  std::string refusal(std::string_view name, const Json& args) {
    EngineReply reply = call_unchanged(name, args);
    // A reply of the wrong kind is reported with its content, and the test goes on, so the
    // caller's own comparison runs as well.
    EXPECT_EQ(reply.kind, EngineReply::Kind::error) << reply.take_value_text();
    return reply.error;
  }
  Json answer(std::string_view name, const Json& args) {
    EngineReply reply = call_unchanged(name, args);
    EXPECT_EQ(reply.kind, EngineReply::Kind::value) << reply.error;
    return reply.value;
  }

  void check_spiked_ignition(std::size_t checks, std::size_t spikes_per_row,
                             std::size_t spiked_rows) {
    ok("table.paste",
       {{"table_id", "ignition"}, {"text", spiked_ignition_table(spikes_per_row, spiked_rows)}});
    // Every check adds its own proposals without replacing the earlier ones: 5 checks of 10 x 10
    // spikes give 500 changes.
    for (std::size_t i = 0; i < checks; ++i) ok("ignition.check", {{"slot", "unknown/ignition/-"}});
  }
};

TEST_F(Halvex, CopyAnswersTheFixedTextsEveryTime) {
  const Json first = answer("halvex.copy", Json::object());
  EXPECT_EQ(write_json(first), write_json(answer("halvex.copy", {{"ignored", 1}})));
  ASSERT_EQ(first["crew_chiefs"].size(), 20u);
  EXPECT_EQ(first["crew_chiefs"][0], "Chicane");
  EXPECT_EQ(first["crew_chiefs"][8], "Pit Boss");
  EXPECT_EQ(first["crew_chiefs"][19], "Nova");
  EXPECT_EQ(first["default_crew_chief"], "Doc");
  EXPECT_NE(std::find(first["crew_chiefs"].begin(), first["crew_chiefs"].end(), "Doc"),
            first["crew_chiefs"].end());
  EXPECT_EQ(first["privacy_title"], "Halvex AI tune explanations");
  EXPECT_EQ(first["provider"], "xAI");
  const std::string text = first["privacy_text"];
  EXPECT_TRUE(text.starts_with("When you ask Halvex AI to explain a tune, Gearloom sends"));
  // These fragments run across sentence ends, so a missing or doubled space where sentences join
  // would fail.
  EXPECT_NE(text.find("plain words. It sends your bike's model"), std::string::npos);
  EXPECT_NE(text.find("crew chief name. We also send your time zone. We never send"),
            std::string::npos);
  EXPECT_NE(text.find("same unit. If they don't match, you get no explanation. Halvex AI never"),
            std::string::npos);
  EXPECT_TRUE(text.ends_with("for closed-course competition use only."));
  EXPECT_EQ(text.find('\n'), std::string::npos);
}

TEST_F(Halvex, NothingToExplainOnAFreshEngine) {
  EXPECT_EQ(refusal("halvex.session", kSessionArgs),
            "Nothing to explain yet: run an analysis first");
  // The session is built before tz is read.
  EXPECT_EQ(refusal("halvex.request", kSessionArgs),
            "Nothing to explain yet: run an analysis first");
  // Two things are wrong here, no created_at and no analysis, and the argument is the one
  // reported: created_at is read before the session is built, unlike tz.
  EXPECT_EQ(refusal("halvex.session", {{"session_id", "s-1"}}),
            "bad 'created_at': invalid type: null, expected a string");
}

TEST_F(Halvex, SessionCountsWhatTheBudgetLeftOut) {
  check_spiked_ignition(5, 10, 10);
  const Json reply = answer("halvex.session", kSessionArgs);
  // The total counts all 5 x 100 proposals. The session keeps 400 of them, and the omitted 100 are
  // reported beside the session, not inside it.
  EXPECT_EQ(reply["changes_total"], 500u);
  EXPECT_EQ(reply["changes_omitted"], 100u);
  EXPECT_EQ(reply["problems"], Json::array());
  EXPECT_EQ(reply["session"]["changes"].size(), 400u);
  // The summary describes only the changes that were kept, so it agrees with the list next to it
  // and not with changes_total.
  EXPECT_EQ(reply["session"]["summary"]["cellsChanged"], 400);
  EXPECT_FALSE(reply["session"]["summary"].contains("changesOmitted"));  // format 1
}

TEST_F(Halvex, RequestReadsTzAfterTheBuildAndRefusesLocally) {
  check_spiked_ignition(1, 1, 1);
  EXPECT_EQ(refusal("halvex.request", kSessionArgs),
            "bad 'tz': invalid type: null, expected a string");
  // The crew chief is matched without regard to case or outer spaces, and the request carries the
  // listed spelling.
  const Json request =
      answer("halvex.request", with(kSessionArgs, {{"tz", "UTC"}, {"crew_chief", " pit boss "}}));
  EXPECT_EQ(request["crew_chief"], "Pit Boss");
  EXPECT_EQ(request["attempt"], 1);
  EXPECT_EQ(request["tz"], "UTC");
  EXPECT_EQ(request["session"]["changes"].size(), 1u);
  EXPECT_FALSE(request.contains("question"));
  // A crew chief that is not text counts as absent.
  EXPECT_FALSE(answer("halvex.request", with(kSessionArgs, {{"tz", "UTC"}, {"crew_chief", 7}}))
                   .contains("crew_chief"));
  // Zone names are case-sensitive: "UTC" passes and "utc" does not. A tz that is text but no zone
  // gives a local refusal, while a missing one gives the plain argument error above.
  EXPECT_EQ(refusal("halvex.request", with(kSessionArgs, {{"tz", "utc"}})),
            "HALVEX_LOCAL: {\"error\":\"bad_tz\",\"local\":true,\"message\":\"tz must be an IANA "
            "zone name such as America/Chicago\"}");
  // Only outer spaces are forgiven; the doubled space inside the name makes it unknown.
  EXPECT_EQ(
      refusal("halvex.request", with(kSessionArgs, {{"tz", "UTC"}, {"crew_chief", "Pit  Boss"}})),
      "HALVEX_LOCAL: {\"error\":\"bad_crew_chief\",\"local\":true,\"message\":\"crew chief "
      "must be one of the 20 Corvantis names (24 characters at most)\"}");
}

TEST_F(Halvex, AFocusOnAChangeTheBudgetDroppedIsRefused) {
  check_spiked_ignition(5, 10, 10);
  const Json args = with(kSessionArgs, {{"tz", "Europe/Berlin"}});
  // Kept changes are numbered from c1, so with 400 of 500 kept, c400 is the last that a focus can
  // name and c401 is the first refused.
  EXPECT_EQ(answer("halvex.request", with(args, {{"focus", {{"changeIds", {"c400"}}}}}))["focus"],
            Json({{"changeIds", {"c400"}}}));
  EXPECT_EQ(refusal("halvex.request", with(args, {{"focus", {{"changeIds", {"c401"}}}}})),
            "HALVEX_LOCAL: {\"error\":\"bad_focus\",\"local\":true}");
}

// An engine whose explanation requests are large: `tables` ignition tables
// with 64 long breakpoints on each axis, 200 flagged cells with long numbers,
// and `changes` retards on the first table.
void fill_bulky_state(EngineState& state, std::size_t tables, std::size_t changes) {
  std::vector<double> points;
  // The long fractions are there for their length: each breakpoint takes many characters once
  // written as JSON, which is what pushes the request over its size limit.
  for (int i = 0; i < 64; ++i) points.push_back(1000.0 + i + 0.123456789012345);
  for (std::size_t t = 0; t < tables; ++t) {
    const std::string key = "unknown/ignition/bulk" + fmt_uint(t);
    TableSlot& slot = state.tables[key];
    slot.table_id = "ignition";
    slot.instance = "bulk" + fmt_uint(t);
    slot.pasted.values.assign(64, Row(64, 30.0));
    slot.pasted.rows = 64;
    slot.pasted.cols = 64;
    slot.axes = SlotAxes{points, points, "test"};
    // Integer division plus one gives at least 200 findings in all: 24 tables get 9 each, 216
    // together, and 10 tables get 21 each, 210 together.
    for (std::size_t i = 0; i < 200 / tables + 1; ++i) {
      IgnitionFinding finding;
      finding.row = i;
      finding.value = 30.123456789012345;
      finding.neighbor_min = 28.123456789012345;
      finding.neighbor_max = 29.123456789012345;
      finding.suggestion = 29.623456789012345;
      state.ignition_flags[key].push_back(finding);
    }
  }
  // The set is written straight into the state, bypassing the operations. It names the table
  // bulk0, so tables must be at least 1.
  ApprovalSet set;
  set.id = "ign-1";
  set.slot = "unknown/ignition/bulk0";
  set.kind = TableKind::ignition;
  set.source = ChangeSource::ignition;
  for (std::size_t i = 0; i < changes; ++i) {
    CellChange change;
    // Walks the 64-wide table row by row so that no cell is changed twice: change 499 lands on row
    // 7, column 51.
    change.row = i / 64;
    change.col = i % 64;
    change.old = 30.0;
    // Each proposal is a different value below the old 30.0, from 29.0 down to 28.501 for 500
    // changes.
    change.proposed = 29.0 - static_cast<double>(i) / 1000.0;
    set.changes.push_back(change);
  }
  state.approvals[set.id] = set;
}

class HalvexRetry : public Halvex {
 public:
  const Json args = with(kSessionArgs, {{"tz", "UTC"}});

  // The request built straight from a session of at most `budget` changes.
  ExplainBuild request_at(std::size_t budget) {
    // Time, session id and zone must equal those in args: the refusal text holds a byte count, so
    // any difference in length would break the comparison with the engine's refusal.
    Result<TuneSession> session = build_tune_session(
        state, TuneSessionArgs{"2026-01-02T03:04:05Z", "s-1", std::nullopt, budget});
    EXPECT_TRUE(session.ok());
    return build_explain_request(std::move(session).value(), std::nullopt, std::nullopt,
                                 std::nullopt, "UTC");
  }
  std::string refusal_at(std::size_t budget) {
    ExplainBuild built = request_at(budget);
    EXPECT_TRUE(std::holds_alternative<LocalRefusal>(built));
    // std::get would throw on a request that fits; the empty text lets the caller's comparison
    // fail instead.
    if (!std::holds_alternative<LocalRefusal>(built)) return "";
    return "HALVEX_LOCAL: " + write_json(std::get<LocalRefusal>(built).value);
  }
};

TEST_F(HalvexRetry, ShrinksDownToEightChangesThenRefuses) {
  fill_bulky_state(state, 24, 500);
  const std::string at_eight = refusal_at(8);
  EXPECT_TRUE(at_eight.starts_with("HALVEX_LOCAL: {\"bytes\":")) << at_eight;
  // The refusals at 11 and at 8 have to differ, or the equality below would not show that the
  // engine went on to 8. Its budgets fall by three quarters, rounded down: 400, 300, 225, 168, and
  // so on to 15, 11 and 8.
  EXPECT_NE(at_eight, refusal_at(11));
  EXPECT_EQ(refusal("halvex.request", args), at_eight);
}

TEST_F(HalvexRetry, ElevenChangesAreRetriedAndTenAreNot) {
  fill_bulky_state(state, 24, 11);
  // Eleven changes are over the limit of ten, so one more try is made at 11 * 3 / 4 = 8, and that
  // refusal is the one returned.
  EXPECT_EQ(refusal("halvex.request", args), refusal_at(8));
  // Filling the same state twice would append to the findings already there and alter the request
  // size.
  state = make_engine_state();
  fill_bulky_state(state, 24, 10);
  const std::string at_ten = refusal_at(10);
  // A retry from ten would use 10 * 3 / 4 = 7. As the two refusals differ, matching the one at ten
  // proves that no retry took place.
  EXPECT_NE(at_ten, refusal_at(7));
  EXPECT_EQ(refusal("halvex.request", args), at_ten);
}

TEST_F(HalvexRetry, AnswersTheFirstBudgetThatFits) {
  fill_bulky_state(state, 10, 500);
  // Follows the engine's own steps from the full budget of 400 to find the first one whose request
  // is accepted.
  std::size_t fits = 400;
  while (std::holds_alternative<LocalRefusal>(request_at(fits))) fits = fits * 3 / 4;
  // The two bounds keep the test meaningful: below 400 at least one retry was needed, and above 10
  // the engine had not yet reached the point where it gives up.
  ASSERT_LT(fits, 400u);
  ASSERT_GT(fits, 10u);
  const Json request = answer("halvex.request", args);
  // With 500 changes available, the accepted session is filled right up to its budget, and its
  // last id shows that the numbering from c1 has no gaps after the cut.
  EXPECT_EQ(request["session"]["changes"].size(), fits);
  EXPECT_EQ(request["session"]["changes"].back()["id"], "c" + fmt_uint(fits));
}

}  // namespace
}  // namespace gearloom::testing
