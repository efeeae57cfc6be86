/*
 * Checks the fixed list of crew chief names and the lookup over it: the size of the list and the
 * places of a few names, then that find_crew_chief answers with the list's own spelling, or with
 * nothing for a near miss.
 */
#include "engine/explain/crew_chiefs.h"

#include <algorithm>

#include <gtest/gtest.h>

namespace gearloom {
namespace {

TEST(CrewChiefs, TwentyNamesFromChicaneToNovaWithDocAmongThem) {
  ASSERT_EQ(kCrewChiefs.size(), 20u);
  EXPECT_EQ(kCrewChiefs.front(), "Chicane");
  EXPECT_EQ(kCrewChiefs[8], "Pit Boss");
  EXPECT_EQ(kCrewChiefs.back(), "Nova");
  EXPECT_NE(std::find(kCrewChiefs.begin(), kCrewChiefs.end(), kDefaultCrewChief),
            kCrewChiefs.end());
  for (std::string_view chief : kCrewChiefs) EXPECT_EQ(find_crew_chief(chief), chief);
}

// A doubled space, a hyphen for the space and a mere prefix all fail to match.
TEST(CrewChiefs, MatchIgnoresOnlyTheCaseOfAsciiLetters) {
  EXPECT_EQ(find_crew_chief("doc"), "Doc");
  EXPECT_EQ(find_crew_chief("PIT BOSS"), "Pit Boss");
  EXPECT_EQ(find_crew_chief("Pit  Boss"), std::nullopt);
  EXPECT_EQ(find_crew_chief("Pit-Boss"), std::nullopt);
  EXPECT_EQ(find_crew_chief("Do"), std::nullopt);
  EXPECT_EQ(find_crew_chief(""), std::nullopt);
}

}  // namespace
}  // namespace gearloom
