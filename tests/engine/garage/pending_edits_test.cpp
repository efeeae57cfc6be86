// Pending edits laid over a copy of a Garage bike: fuel mixes, field edits,
// stamps and the extension limit.
#include "engine/garage/pending_edits.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace gearloom {
namespace {

// Lays lists of edits over small JSON bikes and checks the bike or the refusal that comes back. A
// fuel mix lands in ext.loom together with that extension's own updatedAt and v, while an edit of
// "bike" lands on a top-level key; both move the bike's updatedAt. A stamp that is not ahead of
// the stored one gives way to the stored one plus one. A removal sets deleted through the same
// call, and the last test thins a list of edits in place. The fuel mix here and its helper below
// serve several of the tables.
const Json kMix = {{"label", "E10"}, {"result", {{"afr", 14.1}}}};

// A null value stands for taking the mix away, as the removal case shows. The edit carries no
// stamp of its own; the stamp goes to apply_pending_edits separately.
Edit fuel_mix(Json value) { return {"loom", "fuelMix", std::move(value)}; }

TEST(ApplyPendingEdits, FuelMixesFieldEditsAndStamps) {
  const std::int64_t i64_max = std::numeric_limits<std::int64_t>::max();
  struct Case {
    const char* what;
    Json bike;
    std::vector<Edit> edits;
    std::int64_t stamp;
    // Cases look at different parts of the result, so each brings its own check instead of a whole
    // expected bike.
    std::function<void(const Json&)> expect;
  };
  // The bike and its loom extension are stamped separately, each against its own stored time. With
  // stamp 100, a bike at 500 goes to 501 and a loom at 9000 goes to 9001; with stamp 20000 the
  // loom at 9000 takes 20000 as it is.
  const Case cases[] = {
      {"a fuel mix on a bike without ext",
       {{"updatedAt", 50}},
       {fuel_mix(kMix)},
       100,
       [](const Json& b) {
         // The parentheses around the Json keep the preprocessor from splitting the macro's
         // arguments at the commas inside the braces. Comparing the whole of ext also catches
         // stray keys.
         EXPECT_EQ(b["ext"], (Json{{"loom", {{"fuelMix", kMix}, {"updatedAt", 100}, {"v", 1}}}}));
         EXPECT_EQ(b["updatedAt"], 100);
       }},
      {"a stamp behind the bike's",
       {{"updatedAt", 500}},
       {fuel_mix(kMix)},
       100,
       [](const Json& b) { EXPECT_EQ(b["updatedAt"], 501); }},
      {"removing a fuel mix still stamps the loom extension",
       {{"ext", {{"loom", {{"fuelMix", kMix}, {"updatedAt", 9000}}}}}},
       {fuel_mix(nullptr)},
       100,
       [](const Json& b) {
         // The fuelMix key must be gone, not left as null, and v is written although the stored
         // loom had none.
         EXPECT_EQ(b["ext"]["loom"], (Json{{"updatedAt", 9001}, {"v", 1}}));
       }},
      {"a later stamp wins over the loom's",
       {{"ext", {{"loom", {{"updatedAt", 9000}}}}}},
       {fuel_mix(kMix)},
       20000,
       [](const Json& b) { EXPECT_EQ(b["ext"]["loom"]["updatedAt"], 20000); }},
      {"two mixes leave the later",
       Json::object(),
       {fuel_mix(kMix), fuel_mix({{"label", "E85"}})},
       100,
       [](const Json& b) { EXPECT_EQ(b["ext"]["loom"]["fuelMix"]["label"], "E85"); }},
      {"a text loom becomes an object",
       {{"ext", {{"loom", "x"}}}},
       {fuel_mix(kMix)},
       100,
       [](const Json& b) {
         // A loom that is not an object is replaced, unlike an ext that is not an object, which is
         // refused in the next test.
         EXPECT_EQ(b["ext"]["loom"], (Json{{"fuelMix", kMix}, {"updatedAt", 100}, {"v", 1}}));
       }},
      {"field edits only leave the loom to the merge",
       {{"ext", {{"loom", {{"updatedAt", 7}, {"v", 3}}}}}, {"updatedAt", 5000}},
       {{"bike", "name", "Blue"}},
       5001,
       [](const Json& b) {
         // Without a fuel mix among the edits, the loom's updatedAt and v stay as they were; the
         // bike's own stamp still moves from 5000 to 5001.
         EXPECT_EQ(b["ext"]["loom"], (Json{{"updatedAt", 7}, {"v", 3}}));
         EXPECT_EQ(b["name"], "Blue");
         EXPECT_EQ(b["updatedAt"], 5001);
       }},
      {"a field edit of the loom lands on the mix's extension",
       Json::object(),
       {{"loom", "octane", 98}, fuel_mix(kMix)},
       100,
       [](const Json& b) {
         // The octane edit comes first in the list, so this fails if the mix replaces the whole
         // extension instead of adding its key.
         EXPECT_EQ(b["ext"]["loom"]["fuelMix"], kMix);
         EXPECT_EQ(b["ext"]["loom"]["octane"], 98);
       }},
      {"a stamp at 2^63 - 1 holds",
       {{"updatedAt", i64_max}, {"ext", {{"loom", {{"updatedAt", i64_max}}}}}},
       {fuel_mix(kMix)},
       100,
       [i64_max](const Json& b) {
         // Adding one to 2^63 - 1 would overflow, so both stamps stay at the largest value.
         EXPECT_EQ(b["updatedAt"], i64_max);
         EXPECT_EQ(b["ext"]["loom"]["updatedAt"], i64_max);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Copied before the call, so the comparison at the end of the loop shows that the edits went
    // onto a copy and the input bike is unchanged.
    const Json before = c.bike;
    const Result<Json> out = apply_pending_edits(c.bike, c.edits, c.stamp);
    ASSERT_TRUE(out) << out.error();
    c.expect(out.value());
    EXPECT_EQ(c.bike, before);
  }
}

TEST(ApplyPendingEdits, Refusals) {
  // The 16433 bytes in the expected sentence are these 16400 letters plus the 33 bytes of
  // {"loom":{"fuelMix":{"notes":""}}} written without spaces. The loom's updatedAt and v are not
  // part of that figure.
  const Json big_mix = {{"notes", std::string(16400, 'n')}};
  struct Case {
    Json bike;
    std::vector<Edit> edits;
    std::string error;
  };
  // An ext of null is refused just as a number is, though a bike with no ext at all is accepted.
  // One refused edit refuses the whole list, as the name edit before the oversized mix shows.
  const Case cases[] = {
      {{{"ext", 3}}, {fuel_mix(kMix)}, "bad ext"},
      {{{"ext", nullptr}}, {fuel_mix(kMix)}, "bad ext"},
      {Json::array(), {fuel_mix(kMix)}, "Bike not found"},
      {Json::array(), {{"bike", "name", "A"}}, "Bike not found"},
      {Json::object(),
       {{"trellan", "camHead", 1}},
       "Trellan's own fields are edited in the Corvantis Trellan app (Gearloom only reads them)"},
      {Json::object(),
       {{"bike", "name", "A"}, fuel_mix(big_mix)},
       "This bike's extra data would be 16433 bytes; the Corvantis Garage keeps at most 16 KB per "
       "bike. Remove some dyno points or boost rows."},
  };
  for (const Case& c : cases) {
    const Result<Json> out = apply_pending_edits(c.bike, c.edits, 100);
    ASSERT_FALSE(out) << c.error;
    EXPECT_EQ(out.error(), c.error);
  }
}

// The removal of a bike the server took while it was being removed here
// marks it deleted, stamped like any change; it is no field edit.
TEST(ApplyPendingEdits, ARemovalMarksTheBikeDeleted) {
  // Longer than the 16 KB an extension may take (16384 bytes), to show that the limit does not
  // hold back a removal.
  const std::string notes(17000, 'n');
  struct Case {
    const char* what;
    Json bike;
    std::vector<Edit> edits;
    Json deleted;
    std::int64_t updated_at;
  };
  // Two edits in one list still move the stamp once: a mix with a removal takes 500 to 501, not
  // 502.
  const Case cases[] = {
      {"alone, a stamp behind the bike's", {{"updatedAt", 500}}, {removal_edit()}, true, 501},
      {"alone, a later stamp", {{"updatedAt", 5}}, {removal_edit()}, true, 100},
      {"with a field edit, stamped once",
       {{"updatedAt", 5}},
       {{"bike", "name", "A"}, removal_edit()},
       true,
       100},
      {"with a fuel mix", {{"updatedAt", 500}}, {fuel_mix(kMix), removal_edit()}, true, 501},
      {"on a bike whose extension is over the limit",
       {{"updatedAt", 5}, {"ext", {{"ravolt", {{"notes", notes}}}}}},
       {removal_edit()},
       true,
       100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Result<Json> out = apply_pending_edits(c.bike, c.edits, 100);
    ASSERT_TRUE(out) << out.error();
    EXPECT_EQ(out.value()["deleted"], c.deleted);
    EXPECT_EQ(out.value()["updatedAt"], c.updated_at);
  }
  // One removal anywhere in the list is enough, whatever other edits stand beside it.
  EXPECT_TRUE(removes_bike({{"bike", "name", "A"}, removal_edit()}));
  // "deleted" set to anything but true is a field edit, and no field is named so.
  const std::vector<Edit> undelete = {{"bike", "deleted", false}};
  EXPECT_FALSE(removes_bike(undelete));
  EXPECT_EQ(apply_pending_edits(Json::object(), undelete, 100).error(),
            "Unknown bike field bike:deleted");
}

// A field keeps one waiting edit, the rider's latest act of it: the later
// stamp, and of equal stamps the later in the list, where it stood.
TEST(DedupePendingEdits, KeepsTheLatestActOfEachField) {
  // The fourth value of an edit is its stamp. A field is known by its first two strings together,
  // so the redline of "bike" and the redline of "loom" are kept side by side.
  const struct {
    const char* name;
    std::vector<Edit> edits;
    std::vector<Edit> kept;
  } cases[] = {
      {"the later stamp later in the list",
       {{"bike", "redline", 12000, 10}, {"bike", "name", "a", 11}, {"bike", "redline", 14000, 15}},
       {{"bike", "name", "a", 11}, {"bike", "redline", 14000, 15}}},
      {"the later stamp earlier in the list",
       {{"bike", "redline", 12000, 20}, {"bike", "name", "a", 11}, {"bike", "redline", 14000, 15}},
       {{"bike", "redline", 12000, 20}, {"bike", "name", "a", 11}}},
      {"equal stamps: the later in the list",
       {{"bike", "redline", 12000, 10}, {"bike", "redline", 14000, 10}},
       {{"bike", "redline", 14000, 10}}},
      {"unstamped edits of an earlier build: the later in the list",
       {{"bike", "redline", 12000}, {"loom", "redline", 1}, {"bike", "redline", 14000}},
       {{"loom", "redline", 1}, {"bike", "redline", 14000}}},
      {"a stamped edit outranks an unstamped one",
       {{"bike", "redline", 12000, 3}, {"bike", "redline", 14000}},
       {{"bike", "redline", 12000, 3}}},
  };
  for (const auto& c : cases) {
    // The function works in place and the cases are const, so it gets a copy.
    std::vector<Edit> edits = c.edits;
    dedupe_pending_edits(edits);
    // Comparing whole lists checks the order as well: the survivors keep their places relative to
    // each other.
    EXPECT_EQ(edits, c.kept) << c.name;
  }
}

}  // namespace
}  // namespace gearloom
