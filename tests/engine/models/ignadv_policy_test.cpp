// Tests of the ignition advance policy, the Spark status and the session
// format switch.
#include "engine/models/ignadv_policy.h"

#include <gtest/gtest.h>

namespace gearloom {
namespace {

// Named objects rather than lambdas written in the table, because the cases below hold pointers to
// them and need something that outlives the table.
const std::function<bool()> kMatches = [] { return true; };
const std::function<bool()> kNoMatch = [] { return false; };

TEST(IgnAdvPolicy, SparkTrellanStatus) {
  // Counts calls to the match function. Only the first two cases use the counting version, since
  // there the answer is settled without it.
  int asked = 0;
  const std::function<bool()> counted = [&] {
    ++asked;
    return true;
  };
  struct Case {
    bool picked, by_hand;
    const std::function<bool()>* matches;
    bool current;
    const char* reason;
  };
  // The checks go in this order: no bike picked, then a hand-picked preset, then the match. The
  // second case would match, yet the hand-picked preset still makes it not current.
  const Case cases[] = {
      {false, false, &counted, false,
       "no Spark Trellan result for a Garage bike (pick your bike in Garage)"},
      {true, true, &counted, false,
       "the Spark result uses a hand-picked stock preset, not your Garage bike"},
      {true, false, &kMatches, true, "Spark Trellan result current for your Garage bike"},
      {true, false, &kNoMatch, false, "no Spark Trellan result for this Garage bike"},
  };
  for (const Case& c : cases) {
    const SparkTrellanStatus status = spark_trellan_status(c.picked, c.by_hand, *c.matches);
    EXPECT_EQ(status.current, c.current) << c.reason;
    EXPECT_EQ(status.reason, c.reason);
  }
  EXPECT_EQ(asked, 0);  // the match is not consulted when it cannot matter
}

TEST(IgnAdvPolicy, AllowedOnlyUnderFormatTwoWithACurrentResult) {
  const SparkTrellanStatus current{true, "Spark Trellan result current for your Garage bike"};
  const SparkTrellanStatus hand{false,
                                "the Spark result uses a hand-picked stock preset, not your "
                                "Garage bike"};
  struct Case {
    std::uint8_t format;
    SparkTrellanStatus status;
    bool allowed;
    std::string reason;
  };
  // The format is numbered from 0 here, so 1 is the format two of the test's name. The last case
  // fails on both counts and must report the format, which shows that the format is checked before
  // the Spark status.
  const Case cases[] = {
      {1, current, true, ""},
      {1, hand, false, hand.reason},
      {0, current, false, kSessionFormatReason},
      {0, hand, false, kSessionFormatReason},
  };
  for (const Case& c : cases) {
    const AdvancePolicy policy = ignition_advance_policy(c.format, c.status);
    EXPECT_EQ(policy.allowed, c.allowed);
    EXPECT_EQ(policy.reason, c.reason);
  }
}

TEST(IgnAdvPolicy, SessionFormatSwitch) {
  struct Case {
    std::optional<bool> v2;
    bool pre_release;
    std::optional<std::uint8_t> format;  // none: refused
  };
  // Only asking for the new format outside a pre-release is refused. Leaving the choice unset acts
  // like false and gives format 0.
  const Case cases[] = {
      {true, false, std::nullopt},
      {false, false, 0},
      {std::nullopt, false, 0},
      {true, true, 1},
      {false, true, 0},
  };
  for (const Case& c : cases) {
    const Result<std::uint8_t> format = switch_session_format(c.v2, c.pre_release);
    // Tests whether a format is expected, not its value: an optional holding 0 still counts as
    // true.
    if (c.format) {
      ASSERT_TRUE(format.ok());
      EXPECT_EQ(format.value(), *c.format);
    } else {
      ASSERT_FALSE(format.ok());
      EXPECT_EQ(format.error(), kSessionFormatReason);
    }
  }
}

TEST(IgnAdvPolicy, Reports) {
  const SparkTrellanStatus none{false, "no bike"};
  const AdvancePolicy policy = ignition_advance_policy(0, none);
  // The raw strings use the delimiter j because the text itself contains a closing parenthesis
  // followed by a quote, which would end a plain one early. Format 0 is written as session_format
  // 1.
  EXPECT_EQ(write_json(ignition_policy_report(policy, none, 0)),
            std::string(R"j({"advance_allowed":false,"caps":{"ceiling":"Spark recommended timing )j"
                        R"j((MBT when knock data is clean)","per_pass_deg":0.5,"total_deg":2.0},)j"
                        R"j("reason":")j") +
                kSessionFormatReason +
                R"(","session_format":1,"spark_trellan":{"current":false,"reason":"no bike"}})");
  EXPECT_EQ(write_json(session_format_report(AdvancePolicy{true, ""}, 1)),
            R"({"advance_allowed":true,"reason":"","session_format":2})");
  // The writer sets down the policy and the status as given, without checking them against each
  // other: this allowed policy goes out beside a status that is not current. Its key is "allowed",
  // where the two reports say "advance_allowed".
  EXPECT_EQ(write_json(advance_policy_to_json(AdvancePolicy{true, ""}, none, 1)),
            R"({"allowed":true,"reason":"","session_format":2,)"
            R"("spark_trellan":{"current":false,"reason":"no bike"}})");
}

}  // namespace
}  // namespace gearloom
