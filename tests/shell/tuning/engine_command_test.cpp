// The engine command core: one lock, the failure guard, and the request
// line protocol of the engine tool.
#include <gtest/gtest.h>

#include <stdexcept>

#include "engine/ops/api_spark.h"
#include "shell/tuning/request_line.h"

namespace gearloom {
namespace {

// Runs operations on an engine without a window or a server, either through
// run_engine_command_locked with a runner chosen by the check or as text through
// answer_request_line. The engine lives for one check, so changes made by one request are seen by
// the next. The failure checks therefore send a normal request after the failing one, which shows
// that the lock is free and the engine still answers.
class EngineCommand : public ::testing::Test {
 protected:
  Engine engine{{}, make_engine_state(), {}};
};

TEST_F(EngineCommand, AbortingOperationAnswersTheApologyAndFreesTheLock) {
  // Stands in for the operation lookup, so the failure happens inside the lock at a known point,
  // after a change to the state.
  OperationRunner failing = [](EngineState& state, std::string_view, const Json&) -> EngineReply {
    state.variant = "A81";  // what the operation did before it failed stays
    throw std::out_of_range("index");
  };
  EngineReply reply = run_engine_command_locked(engine, "table.paste", Json::object(), failing);
  EXPECT_EQ(reply.kind, EngineReply::Kind::error);
  EXPECT_EQ(reply.error,
            "Gearloom hit an internal error on 'table.paste'. Nothing was changed; please try "
            "again.");
  ASSERT_TRUE(engine.lock.try_lock());
  // Given back at once, because the next command takes the same lock and would wait for it without
  // end.
  engine.lock.unlock();

  EngineReply next = run_engine_command_locked(engine, "state", Json::object());
  ASSERT_EQ(next.kind, EngineReply::Kind::value);
  EXPECT_EQ(next.value["variant"], "A81");
}

TEST_F(EngineCommand, ABrokenPresetsDocumentAnswersTheApologyAndTheNextRequestWorks) {
  // The id is a number where a string is expected, so the failure comes from reading the document
  // and not from a throw written here. The broken text is passed to this one call, and the request
  // after it uses the regular presets.
  OperationRunner broken = [](EngineState& state, std::string_view, const Json& args) {
    return spark_table_over(state, args, R"({"presets": [{"id": 5}]})");
  };
  EngineReply reply = run_engine_command_locked(engine, "spark.table", Json::object(), broken);
  EXPECT_EQ(reply.error,
            "Gearloom hit an internal error on 'spark.table'. Nothing was changed; please try "
            "again.");
  EngineReply next = run_engine_command_locked(engine, "spark.table", Json::object());
  ASSERT_EQ(next.kind, EngineReply::Kind::value) << next.error;
  EXPECT_EQ(next.value["preset"], "cbrrrrsm");
}

// The replies are compared as exact text, key order included, because programs that talk to the
// tool read these lines.
TEST_F(EngineCommand, RequestLines) {
  struct Case {
    const char* line;
    // Null where the reply is not compared; that request is checked by its effect on the variant
    // after the loop.
    const char* reply;
  };
  const Case cases[] = {
      {R"({"cmd":"garage.set_variant","args":{"variant":"A81"}})", nullptr},
      {R"({"cmd":"nope","args":{}})", R"({"error":"Unknown command 'nope'"})"},
      {R"({"cmd":"state"})",
       R"({"error":"invalid args `args` for command `engine`: command engine missing required key args"})"},
      {R"({"args":{}})",
       R"({"error":"invalid args `cmd` for command `engine`: command engine missing required key cmd"})"},
      {R"({"cmd":5,"args":{}})",
       R"({"error":"invalid args `cmd` for command `engine`: invalid type: integer `5`, expected a string"})"},
      {R"([1,2])", R"({"error":"invalid request: expected an object with \"cmd\" and \"args\""})"},
      {R"({"cmd":"garage.set","args":{"year":1999}})",
       R"({"ok":{"ecu_part_number":null,"log_box":null,"make":"Honda","model":"CBR1000RR-R SP","remote_id":null,"wrt_version":null,"year":1999}})"},
  };
  for (const Case& c : cases) {
    std::string reply = answer_request_line(engine, c.line);
    if (c.reply != nullptr) {
      EXPECT_EQ(reply, c.reply) << c.line;
    }
  }
  // Still A81 after the later lines, so neither the refused requests nor garage.set changed the
  // variant.
  EXPECT_EQ(engine.state.variant, "A81");
  EXPECT_TRUE(
      answer_request_line(engine, "not json").starts_with(R"({"error":"invalid request: )"));
}

// A request line of "approval.set" whose "status" is `arrays` nested arrays:
// the line itself nests two levels more.
std::string deep_status_line(std::size_t arrays) {
  // The outer object is level 1 and args is level 2, so the innermost array stands at level arrays
  // + 2.
  return R"({"cmd":"approval.set","args":{"id":"x","status":)" + std::string(arrays, '[') +
         std::string(arrays, ']') + "}}";
}

TEST_F(EngineCommand, RequestLinesNestingDeeperThanTheLimitAreRefused) {
  const std::string refused = R"({"error":"invalid request: JSON nests deeper than 256 levels"})";
  struct Case {
    std::string line;
    std::string reply;
  };
  // The cases meet at the limit of 256: 255 arrays make 257 levels and are refused by the reader,
  // while 254 make 256 and reach the operation. The last case nests under another command, which
  // shows that the limit belongs to reading the line and not to one operation.
  const Case cases[] = {
      // About 200 KB of text; a recursive copy of it used to exhaust the stack.
      {deep_status_line(100000), refused},
      {deep_status_line(300), refused},
      {deep_status_line(kMaxJsonDepth - 1), refused},
      // 256 levels in all: read, and refused by the operation like any sequence.
      {deep_status_line(kMaxJsonDepth - 2),
       R"({"error":"bad 'status': invalid type: sequence, expected enum ApprovalStatus"})"},
      {R"({"cmd":"garage.set","args":{"year":)" + std::string(100000, '[') + "1" +
           std::string(100000, ']') + "}}",
       refused},
  };
  for (const Case& c : cases) {
    // The failure message shows the first 80 characters, since a line here can be about 200 KB
    // long.
    EXPECT_EQ(answer_request_line(engine, c.line), c.reply) << c.line.substr(0, 80);
    // The tool answers the next request as usual.
    EXPECT_EQ(answer_request_line(engine, R"({"cmd":"approval.get","args":{"id":"x"}})"),
              R"({"error":"No such approval set"})");
  }
}

}  // namespace
}  // namespace gearloom
