// The focus read from the operation's arguments: by name, by position, and
// every unreadable form counted as absent.
#include <gtest/gtest.h>

#include "engine/explain/explain_focus.h"

namespace gearloom::testing {
namespace {

// In expected, std::nullopt means that no focus was read, which differs from Focus{}, a focus that
// was read and names nothing.
struct Row {
  const char* args;
  std::optional<Focus> expected;
};

// Presence is compared first, so neither side is dereferenced while empty; two absent values are
// equal.
bool same(const std::optional<Focus>& a, const std::optional<Focus>& b) {
  if (a.has_value() != b.has_value()) return false;
  if (!a) return true;
  return a->change_ids == b->change_ids && a->flag_ids == b->flag_ids && a->table_id == b->table_id;
}

// By position the order is change ids, flag ids, table id; missing ones at the end are left empty,
// and a fourth element makes the whole focus unreadable. One bad part drops everything: ["a",1]
// does not yield "a". Null is accepted for the table id but not for a list.
TEST(ExplainFocus, ReadsByNameOrPositionAndDropsWhatItCannotRead) {
  const Row rows[] = {
      {R"({})", std::nullopt},
      {R"({"focus":null})", std::nullopt},
      {R"({"focus":{}})", Focus{}},
      {R"({"focus":{"changeIds":["a","b"],"tableId":"t","other":5}})", Focus{{"a", "b"}, {}, "t"}},
      {R"({"focus":{"flagIds":["f"],"tableId":null}})", Focus{{}, {"f"}, std::nullopt}},
      {R"({"focus":[["a"],["f"],"t"]})", Focus{{"a"}, {"f"}, "t"}},
      {R"({"focus":[["a"]]})", Focus{{"a"}, {}, std::nullopt}},
      {R"({"focus":[]})", Focus{}},
      {R"({"focus":[[],[],null]})", Focus{}},
      {R"({"focus":[[],[],null,1]})", std::nullopt},
      {R"({"focus":{"changeIds":null}})", std::nullopt},
      {R"({"focus":{"changeIds":["a",1]}})", std::nullopt},
      {R"({"focus":{"flagIds":"f"}})", std::nullopt},
      {R"({"focus":{"tableId":5}})", std::nullopt},
      {R"({"focus":[null]})", std::nullopt},
      {R"({"focus":"a"})", std::nullopt},
      {R"({"focus":true})", std::nullopt},
      {R"([1,2])", std::nullopt},
  };
  for (const Row& row : rows) {
    // The parse result is used unchecked, so a row's arguments must be well-formed JSON.
    EXPECT_TRUE(same(read_explain_focus(parse_json(row.args).value()), row.expected)) << row.args;
  }
}

}  // namespace
}  // namespace gearloom::testing
