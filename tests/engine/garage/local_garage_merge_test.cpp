// Taking another program's garage document into this one's: each side's
// change since the document both started from is kept, a removal is not
// undone, and a bike both changed keeps this program's version.
#include "engine/garage/local_garage_merge.h"

#include <gtest/gtest.h>

namespace gearloom {
namespace {

Json doc(const char* text) { return Json::parse(text); }

TEST(LocalGarageMerge, EachSidesChangeIsKept) {
  const Json base = doc(R"({"schema": "s", "active": "b1", "pulled": false,
      "bikes": [{"id": "b1", "name": "old"}, {"id": "b2"}],
      "local": [{"id": "gl-1", "model": "S0"}, {"id": "gl-gone"}],
      "pending": {"b1": [], "b2": [["bike", "name", "x"]]}})");
  const struct {
    const char* name;
    const char* mine;
    const char* theirs;
    const char* merged;
  } cases[] = {
      {"a bike made on each side",
       R"({"schema": "s", "active": "b1", "pulled": false, "bikes": [{"id": "b1", "name": "old"}, {"id": "b2"}],
           "local": [{"id": "gl-1", "model": "S0"}, {"id": "gl-gone"}, {"id": "gl-a"}], "pending": {"b1": [], "b2": [["bike", "name", "x"]]}})",
       R"({"schema": "s", "active": "b1", "pulled": false, "bikes": [{"id": "b1", "name": "old"}, {"id": "b2"}],
           "local": [{"id": "gl-1", "model": "S0"}, {"id": "gl-gone"}, {"id": "gl-b"}], "pending": {"b1": [], "b2": [["bike", "name", "x"]]}})",
       R"({"schema": "s", "active": "b1", "pulled": false, "bikes": [{"id": "b1", "name": "old"}, {"id": "b2"}],
           "local": [{"id": "gl-1", "model": "S0"}, {"id": "gl-gone"}, {"id": "gl-a"}, {"id": "gl-b"}], "pending": {"b1": [], "b2": [["bike", "name", "x"]]}})"},
      {"their rename, my removal of another bike and my edit list",
       R"({"schema": "s", "active": "b1", "pulled": true, "bikes": [{"id": "b1", "name": "old"}, {"id": "b2"}],
           "local": [{"id": "gl-1", "model": "S0"}], "pending": {"b1": [["bike", "name", "mine"]], "b2": [["bike", "name", "x"]]}})",
       R"({"schema": "s", "active": "b1", "pulled": false, "bikes": [{"id": "b1", "name": "old"}, {"id": "b2"}],
           "local": [{"id": "gl-1", "model": "renamed"}, {"id": "gl-gone"}], "pending": {"b1": [], "b2": [["bike", "name", "x"]], "b3": []}})",
       R"({"schema": "s", "active": "b1", "pulled": true, "bikes": [{"id": "b1", "name": "old"}, {"id": "b2"}],
           "local": [{"id": "gl-1", "model": "renamed"}], "pending": {"b1": [["bike", "name", "mine"]], "b2": [["bike", "name", "x"]], "b3": []}})"},
      {"a bike both changed keeps mine; one I removed and they changed stays",
       R"({"schema": "s", "active": "b2", "pulled": false, "bikes": [{"id": "b1", "name": "mine"}, {"id": "b2"}],
           "local": [{"id": "gl-gone"}], "pending": {"b2": [["bike", "name", "x"]]}})",
       R"({"schema": "s", "active": "b1", "pulled": false, "bikes": [{"id": "b1", "name": "theirs"}],
           "local": [{"id": "gl-1", "model": "theirs"}, {"id": "gl-gone"}], "pending": {"b1": [], "b2": [["bike", "name", "x"]]}})",
       R"({"schema": "s", "active": "b2", "pulled": false, "bikes": [{"id": "b1", "name": "mine"}],
           "local": [{"id": "gl-gone"}, {"id": "gl-1", "model": "theirs"}], "pending": {"b2": [["bike", "name", "x"]]}})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(merge_local_garage(base, doc(c.mine), doc(c.theirs)), doc(c.merged));
  }
}

// With no document to start from (this program never read the file), both
// sides' bikes are kept.
TEST(LocalGarageMerge, WithoutABaseBothSidesBikesAreKept) {
  const Json mine = doc(R"({"schema": "s", "local": [{"id": "gl-a"}], "pending": {}})");
  const Json theirs = doc(R"({"schema": "s", "local": [{"id": "gl-b"}], "pending": {"b1": []}})");
  EXPECT_EQ(
      merge_local_garage(Json(), mine, theirs),
      doc(R"({"schema": "s", "local": [{"id": "gl-a"}, {"id": "gl-b"}], "pending": {"b1": []}})"));
}

}  // namespace
}  // namespace gearloom
