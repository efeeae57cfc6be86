// Ids of bikes made on this PC.
#include "engine/garage/local_id.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace gearloom {
namespace {

// Checks how an id is built from a clock reading and a salt, then how that id is kept distinct and
// recognised. An id is "gl-", the time in base 36, a dash and the salt in base 36. The collision
// search builds on the same form, raising the salt until no given list holds the result.
constexpr std::int64_t kNow = 1'700'000'000'000;

TEST(LocalBikeId, TimeAndSaltInBase36) {
  const std::int64_t i64_max = std::numeric_limits<std::int64_t>::max();
  struct Case {
    std::int64_t now_ms;
    std::uint64_t salt;
    const char* id;
  };
  // Negative times count as 0, and the salt is reduced modulo 36^4 = 1,679,616, so 1,679,615 gives
  // "zzzz" and the next salt gives "0".
  const Case cases[] = {
      {0, 0, "gl-0-0"},
      {-5, 35, "gl-0-z"},
      {kNow, 123'456'789, "gl-loyw3v28-i3v9"},
      {kNow, 1'679'615, "gl-loyw3v28-zzzz"},
      {kNow, 1'679'616, "gl-loyw3v28-0"},
      {i64_max, 36, "gl-1y2p0ij32e8e7-10"},
  };
  for (const Case& c : cases) EXPECT_EQ(new_local_bike_id(c.now_ms, c.salt), c.id);
  EXPECT_EQ(base36_text(35), "z");
  EXPECT_EQ(base36_text(36), "10");
  EXPECT_EQ(base36_text(std::numeric_limits<std::uint64_t>::max()), "3w5e11264sgsf");
}

TEST(LocalBikeId, ACollisionTakesTheNextSalt) {
  const std::vector<Json> none;
  EXPECT_EQ(unique_local_bike_id(kNow, 123'456'789, none, none), "gl-loyw3v28-i3v9");
  // Entries without a text id are passed over, so they neither block an id nor fail the search.
  const std::vector<Json> server = {{{"id", "gl-loyw3v28-i3v9"}}, Json("not a bike")};
  const std::vector<Json> local = {{{"id", "gl-loyw3v28-i3va"}}, {{"id", 5}}};
  EXPECT_EQ(unique_local_bike_id(kNow, 123'456'789, server, none), "gl-loyw3v28-i3va");
  EXPECT_EQ(unique_local_bike_id(kNow, 123'456'789, server, local), "gl-loyw3v28-i3vb");
  EXPECT_EQ(unique_local_bike_id(kNow, 123'456'789, server, local, {"gl-loyw3v28-i3vb"}),
            "gl-loyw3v28-i3vc");
  EXPECT_EQ(unique_local_bike_id(kNow, 123'456'789, none, none, {"gl-loyw3v28-i3v9"}),
            "gl-loyw3v28-i3va");
  // The salt wraps past 2^64 - 1 to 0.
  const std::vector<Json> top = {{{"id", "gl-0-" + base36_text(UINT64_MAX % kSaltModulus)}}};
  EXPECT_EQ(unique_local_bike_id(0, UINT64_MAX, top, none), "gl-0-0");
}

TEST(LocalBikeId, TheFormOfALocalIdIsKnown) {
  for (const char* id : {"gl-loyw3v28-i3v9", "gl-0-0", "gl-3w5e11264sgsf-zzzz"}) {
    EXPECT_TRUE(is_local_bike_id(id)) << id;
  }
  // The time part takes 1 to 13 lowercase base-36 digits and the salt part 1 to 4; nothing may
  // surround them.
  for (const char* id : {"", "gl-", "gl--", "gl-0-", "gl--0", "gl-0-0-0", "gl-0-00000",
                         "gl-3w5e11264sgsf0-0", "gl-A-0", "GL-0-0", "b1", " gl-0-0", "gl-0-0 "}) {
    EXPECT_FALSE(is_local_bike_id(id)) << id;
  }
}

TEST(LocalBikeId, CreateSaltMixesClockAndProcess) {
  // The clock is multiplied before the XOR, so a zero clock leaves 77 unchanged.
  EXPECT_EQ(garage_create_salt(0, 77), 77u);
  EXPECT_EQ(garage_create_salt(1, 0), 6364136223846793005ULL);
  EXPECT_EQ(garage_create_salt(2, 1), (2 * 6364136223846793005ULL) ^ 1);  // wraps
}

}  // namespace
}  // namespace gearloom
