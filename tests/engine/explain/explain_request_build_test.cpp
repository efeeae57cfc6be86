// The explanation request builder: each check in its order, the exact local
// error objects, and the size limit on a padded request.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "engine/explain/explain_request_build.h"
#include "engine/session/explain_request_write.h"
#include "tests/engine/session/tune_session_fixture.h"

namespace gearloom::testing {
namespace {

using Text = std::optional<std::string>;

// The defaults form a request that is accepted, so a test names only the argument it is about.
// Default arguments are evaluated at each call, which gives every call its own session to move
// from.
ExplainBuild build(Text question = std::nullopt, std::optional<Focus> focus = std::nullopt,
                   Text crew_chief = std::nullopt, std::string tz = "America/Chicago",
                   TuneSession session = make_valid_session()) {
  return build_explain_request(std::move(session), std::move(question), std::move(focus),
                               std::move(crew_chief), std::move(tz));
}

Focus focus_on(std::vector<std::string> changes, std::vector<std::string> flags = {},
               Text table = std::nullopt) {
  return Focus{std::move(changes), std::move(flags), std::move(table)};
}

// The refusal's compact text, or "ok".
std::string refusal_of(const ExplainBuild& built) {
  // get_if gives null when the variant holds a request, so a result that was not refused falls
  // through to "ok".
  if (const auto* refusal = std::get_if<LocalRefusal>(&built)) return write_json(refusal->value);
  return "ok";
}

// Throws std::bad_variant_access on a refusal, so check refusal_of first. The reference points
// into the variant, which must outlive it.
const ExplainRequest& request_of(const ExplainBuild& built) {
  return std::get<ExplainRequest>(built);
}

// These are whole refusals in compact form, compared as text, so key order and spacing count as
// well as the error name.
constexpr const char* kBadFocus = R"({"error":"bad_focus","local":true})";
constexpr const char* kBadQuestion = R"({"error":"bad_question","local":true})";
constexpr const char* kBadCrewChief =
    R"({"error":"bad_crew_chief","local":true,"message":"crew chief must be one of the 20 )"
    "Corvantis names (24 characters at most)\"}";
constexpr const char* kBadTz =
    R"({"error":"bad_tz","local":true,"message":"tz must be an IANA zone name such as )"
    R"(America/Chicago"})";

// An empty question and an empty focus are carried as given and not turned into absent ones. The
// crew chief is trimmed and takes the list's spelling.
TEST(ExplainRequestBuild, BuiltRequestCarriesWhatWasAsked) {
  ExplainBuild built = build("", Focus{}, "  pit boss\t", "UTC");
  ASSERT_EQ(refusal_of(built), "ok");
  const ExplainRequest& request = request_of(built);
  EXPECT_EQ(request.schema, "zavri.tuneexplain/1");
  EXPECT_EQ(request.question, "");
  EXPECT_EQ(request.crew_chief, "Pit Boss");
  EXPECT_EQ(request.tz, "UTC");
  EXPECT_EQ(request.attempt, 1);
  EXPECT_FALSE(request.rejected_numbers);
  Json value = finish_explain_request(request_of(built));
  EXPECT_EQ(value["focus"], Json::object());
  EXPECT_EQ(value["attempt"], 1);
  EXPECT_EQ(value["session"]["sessionId"], "s-20240101T000000Z");
}

// The zone "bad" would be refused too, so this also shows that the session is checked before it.
TEST(ExplainRequestBuild, BadSessionKeepsTheFirstTwentyProblems) {
  TuneSession session = make_valid_session();
  session.inputs.logs[0].channels.clear();
  // Channels "GPS 0" to "GPS 20" draw one problem each, 21 in all, so a cut at twenty drops
  // exactly one.
  for (int i = 0; i < 21; ++i) {
    session.inputs.logs[0].channels.push_back(ChannelOut{"GPS " + std::to_string(i), Unit::deg});
  }
  const std::vector<Problem> problems = validate_tune_session(session);
  // Fatal, because taking the first 20 of a shorter span is undefined behaviour.
  ASSERT_EQ(problems.size(), 21u);
  const ExplainBuild built = build("x", std::nullopt, std::nullopt, "bad", session);
  const Json expected = {{"error", "bad_session"},
                         {"errors", problems_to_value(std::span(problems).first(20))},
                         {"local", true}};
  EXPECT_EQ(refusal_of(built), write_json(expected));
  // The expected refusal is made with problems_to_value itself and would follow any change in it,
  // so the form of one problem is pinned here as literal text.
  EXPECT_EQ(write_json(problems_to_value(std::span(problems).first(1))),
            R"([{"path":"$.inputs.logs[0].channels[0].name","problem":"location"}])");
}

// 400 é take 800 bytes and are accepted; one more letter makes 401 characters and is refused.
TEST(ExplainRequestBuild, QuestionCountsCharactersNotBytes) {
  EXPECT_EQ(refusal_of(build(std::string(400, 'q'))), "ok");
  EXPECT_EQ(refusal_of(build(std::string(401, 'q'))), kBadQuestion);
  std::string accented;
  for (int i = 0; i < 400; ++i) accented += "\xc3\xa9";
  EXPECT_EQ(refusal_of(build(accented)), "ok");
  EXPECT_EQ(refusal_of(build(accented + "e")), kBadQuestion);
  // The question comes before the focus, the crew chief and the zone.
  EXPECT_EQ(refusal_of(build(std::string(401, 'q'), focus_on({"nope"}), "nope", "")), kBadQuestion);
}

// Ids match with their exact case and only within their own kind, so a change id among the flags
// is refused. Repeating an id is allowed. An empty table id is not the same as an absent one: it
// names no table and is refused.
TEST(ExplainRequestBuild, FocusIdsMustNameTheSessionsItems) {
  struct Row {
    Focus focus;
    const char* expected;
  };
  const Row rows[] = {
      {Focus{}, "ok"},
      {focus_on({"fuel-1", "ign-2", "fuel-1"}, {"etv-3"}, "ign_g1"), "ok"},
      {focus_on({"fuel-1", "FUEL-1"}), kBadFocus},
      {focus_on({}, {"fuel-1"}), kBadFocus},
      {focus_on({}, {}, "fuel-1"), kBadFocus},
      {focus_on({"fuel-1"}, {}, ""), kBadFocus},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(refusal_of(build(std::nullopt, row.focus)), row.expected) << row.expected;
  }
  // The flagged count is cleared together with the flags, so that the summary agrees with the list
  // and the refusal is about the focus. The same etv-3 was accepted above while the session held
  // that flag.
  TuneSession empty = make_valid_session();
  empty.flags.clear();
  empty.summary.cells_flagged = 0;
  EXPECT_EQ(refusal_of(build(std::nullopt, focus_on({}, {"etv-3"}), std::nullopt, "UTC", empty)),
            kBadFocus);
  // The focus comes before the crew chief.
  EXPECT_EQ(refusal_of(build(std::nullopt, focus_on({"x"}), "nobody")), kBadFocus);
}

// The trim also takes off no-break and ideographic spaces, and a name that is blank after it
// counts as none given. Spaces inside a name are not merged, so "Pit  Boss" is refused.
TEST(ExplainRequestBuild, CrewChiefTrimmedMatchedAndCanonical) {
  struct Row {
    std::optional<std::string> typed;
    std::optional<std::string> carried;
    const char* refusal;
  };
  const Row rows[] = {
      {std::nullopt, std::nullopt, "ok"},
      {"doc", "Doc", "ok"},
      {" pit boss ", "Pit Boss", "ok"},
      {"\xc2\xa0Nova\xe3\x80\x80", "Nova", "ok"},
      {"   ", std::nullopt, "ok"},
      {"", std::nullopt, "ok"},
      {"Pit  Boss", std::nullopt, kBadCrewChief},
      {"Docs", std::nullopt, kBadCrewChief},
      {std::string(25, 'a'), std::nullopt, kBadCrewChief},
  };
  for (const Row& row : rows) {
    const ExplainBuild built = build(std::nullopt, std::nullopt, row.typed);
    EXPECT_EQ(refusal_of(built), row.refusal) << row.typed.value_or("(none)");
    // Converted to std::string because comparing two char pointers would compare addresses. The
    // request is read only on "ok", as request_of throws on a refusal.
    if (std::string(row.refusal) == "ok") {
      EXPECT_EQ(request_of(built).crew_chief, row.carried);
    }
  }
  // The crew chief comes before the zone.
  EXPECT_EQ(refusal_of(build(std::nullopt, std::nullopt, "Pit  Boss", "")), kBadCrewChief);
}

// Only the form is checked, so "Nowhere/Atall" and even "/" pass. Unlike the crew chief, the zone
// is neither trimmed nor matched without regard to case.
TEST(ExplainRequestBuild, ZoneHoldsASlashOrIsUtc) {
  for (const char* tz : {"UTC", "America/Chicago", "Nowhere/Atall", "/"}) {
    EXPECT_EQ(refusal_of(build(std::nullopt, std::nullopt, std::nullopt, tz)), "ok") << tz;
  }
  for (const char* tz : {"", "GMT", "utc", " UTC", "UTC "}) {
    EXPECT_EQ(refusal_of(build(std::nullopt, std::nullopt, std::nullopt, tz)), kBadTz) << tz;
  }
}

// A request on a valid session, padded with changes of one size and then
// with a question of ASCII letters to exactly `bytes` in compact form.
ExplainRequest padded_request(std::size_t bytes) {
  ExplainRequest probe;
  probe.session = make_valid_session();
  TuneSession& session = probe.session;
  // Flags and changes are cut down together with their summary counts, which keeps the session
  // consistent.
  session.flags.clear();
  session.summary.cells_flagged = 0;
  session.changes.resize(1);
  session.summary.cells_changed = 1;
  probe.tz = "UTC";
  // Empty and not absent, so what an empty question takes is already in the measured size and each
  // letter added later costs one byte.
  probe.question = "";
  ChangeOut change = session.changes[0];
  change.afr_measured = 13.123456789012345;
  change.afr_target = 13.5;
  change.afr_error_pct = -2.79;
  change.limit = LimitOut{"max_pct_per_pass", 8.0, Unit::pct};
  auto add_change = [&] {
    // Counting from 1000 keeps the number at four digits, so the padding ids are distinct and
    // equally long and each change adds the same number of bytes.
    change.id = "padding-" + std::to_string(1000 + session.changes.size()) + std::string(30, 'p');
    session.changes.push_back(change);
    session.summary.cells_changed = static_cast<std::int64_t>(session.changes.size());
  };
  const std::size_t base = encode_explain_request(probe).size();
  add_change();
  const std::size_t step = encode_explain_request(probe).size() - base;
  // The 10 spare bytes leave room for cells_changed, which gains digits as the count grows. If
  // base were 2000 and step 500, 98304 bytes would give 96294 / 500 = 192 changes, and the
  // question would fill the rest.
  const std::size_t count = (bytes - base - 10) / step;
  while (session.changes.size() < count + 1) add_change();
  const std::size_t size = encode_explain_request(probe).size();
  EXPECT_LE(size, bytes);
  // The remainder must fit in a question, or the builder would refuse the request for its question
  // before its size mattered.
  EXPECT_LE(bytes - size, kMaxQuestionChars);
  probe.question = std::string(bytes - size, 'q');
  return probe;
}

// The literal numbers pin the limit itself, while the requests are sized from kMaxRequestBytes. A
// request of exactly the limit passes, and one more letter is refused with its size in the answer.
TEST(ExplainRequestBuild, SizeLimitIsExactly98304Bytes) {
  ExplainRequest fits = padded_request(kMaxRequestBytes);
  ASSERT_EQ(encode_explain_request(fits).size(), 98304u);
  // A session with problems would be refused as bad_session, which would say nothing about the
  // size.
  ASSERT_EQ(write_json(problems_to_value(validate_tune_session(fits.session))), "[]");
  // The question, zone and session are those that were measured; a different zone name would
  // change the size.
  EXPECT_EQ(refusal_of(build(fits.question, std::nullopt, std::nullopt, "UTC", fits.session)),
            "ok");
  ExplainRequest over = padded_request(kMaxRequestBytes + 1);
  ASSERT_EQ(encode_explain_request(over).size(), 98305u);
  EXPECT_EQ(refusal_of(build(over.question, std::nullopt, std::nullopt, "UTC", over.session)),
            R"({"bytes":98305,"error":"too_large","local":true})");
}

}  // namespace
}  // namespace gearloom::testing
