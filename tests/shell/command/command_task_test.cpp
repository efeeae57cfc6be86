// The task patterns let go of a command before its answer goes out: by the
// time the answer is posted to the main thread, no thread holds the body or
// what it captured (the copy of the application handle every command body
// holds, and with it the network pool). So the answer's receiver may end
// the host at once: nothing of an answered command is left held by a worker.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "shell/command/command_lane.h"
#include "shell/command/command_task.h"
#include "shell/platform/memory_platform.h"

namespace gearloom {
namespace {

// The command bodies still held, by name: each body holds its command's
// token, and a name whose token has gone is held nowhere.
class BodyTokens {
 public:
  std::shared_ptr<const int> make(const std::string& name) {
    auto token = std::make_shared<const int>(0);
    std::lock_guard<std::mutex> hold(lock_);
    tokens_[name] = token;
    return token;
  }

  std::set<std::string> held() const {
    std::lock_guard<std::mutex> hold(lock_);
    std::set<std::string> names;
    for (const auto& [name, token] : tokens_) {
      if (!token.expired()) names.insert(name);
    }
    return names;
  }

 private:
  mutable std::mutex lock_;
  std::map<std::string, std::weak_ptr<const int>> tokens_;
};

// The in-memory desktop, noting on the posting thread, as each task is
// posted, which bodies are still held; `held_at_post` gives that note while
// the task runs on the main thread.
class PostNotingPlatform : public MemoryPlatform {
 public:
  explicit PostNotingPlatform(const BodyTokens& tokens)
      : MemoryPlatform(std::filesystem::path()), tokens_(tokens) {}

  void post_to_main(std::function<void()> task) override {
    MemoryPlatform::post_to_main([this, noted = tokens_.held(), task = std::move(task)] {
      held_at_post_ = noted;
      task();
    });
  }

  const std::set<std::string>& held_at_post() const { return held_at_post_; }

 private:
  const BodyTokens& tokens_;
  std::set<std::string> held_at_post_;  // main thread only
};

class CommandRelease : public ::testing::Test {
 protected:
  // A body as the command table makes one: it holds a copy of the handle
  // (and its command's token) and answers its command's name, once `gate`
  // lets it.
  std::function<CommandReply(Json)> body_of(const std::string& name,
                                            std::shared_future<void> gate = {}) {
    return [handle = app, token = tokens.make(name), name, gate](Json) {
      if (gate.valid()) gate.wait();
      return CommandReply::of(Json(name));
    };
  }

  InTurn in_turn(const std::string& name, bool keeps_place, bool leaves_at_start = false) {
    return InTurn{[] { return Result<Json>(Json::object()); },
                  [keeps_place](const Json&) { return keeps_place; }, leaves_at_start,
                  body_of(name)};
  }

  // Notes the answer, and whether its body was still held as it was posted.
  Respond answer_of(const std::string& name) {
    return [this, name](CommandReply reply) {
      answers.push_back(name + ": " + reply.text);
      if (platform.held_at_post().count(name) != 0) still_held.push_back(name);
    };
  }

  void wait_for_answers(std::size_t count) {
    while (answers.size() < count) platform.run_next_task();
  }

  BodyTokens tokens;
  PostNotingPlatform platform{tokens};
  ManagedStates states;
  WorkerPool pool{2};
  AppHandle app{platform, states, pool};
  CommandLane lane;
  CommandLane order;
  std::vector<std::string> answers;     // main thread only
  std::vector<std::string> still_held;  // the commands answered while held
};

TEST_F(CommandRelease, ATaskLetsGoOfItsBodyBeforeItAnswers) {
  answer_from_pool(
      app, [body = body_of("blocking")] { return body(Json()); }, answer_of("blocking"));
  answer_from_network(
      app, [body = body_of("network")] { return body(Json()); }, answer_of("network"));
  wait_for_answers(2);
  EXPECT_TRUE(still_held.empty()) << ::testing::PrintToString(still_held);
  // Every copy of the handle went with its body: the host's is the last.
  EXPECT_EQ(app.network.use_count(), 1);
}

TEST_F(CommandRelease, ACommandInTurnLetsGoOfItsBodyBeforeItAnswers) {
  answer_in_turn(app, *app.network, lane, in_turn("keeps", true), answer_of("keeps"));
  answer_in_turn(app, *app.network, lane, in_turn("leaves at start", true, true),
                 answer_of("leaves at start"));
  answer_in_turn(app, pool, lane, in_turn("needs no place", false), answer_of("needs no place"));
  InTurn refused = in_turn("refused", true);
  refused.read = [] { return Result<Json>(make_error("refused arguments")); };
  answer_in_turn(app, pool, lane, std::move(refused), answer_of("refused"));
  InTurn undecided = in_turn("undecided", true);
  undecided.needs_turn = [](const Json&) -> bool { throw std::runtime_error("no answer"); };
  answer_in_turn(app, pool, lane, std::move(undecided), answer_of("undecided"));
  wait_for_answers(5);
  EXPECT_TRUE(still_held.empty()) << ::testing::PrintToString(still_held);
  EXPECT_EQ(app.network.use_count(), 1);
}

// A command whose turn has not come is kept and started by the leave that
// makes it first, on the thread that leaves: in `lane` a worker's (the
// command before it answers while it still runs that start), in `order` the
// main thread's.
TEST_F(CommandRelease, ACommandKeptForItsTurnLetsGoOfItsBodyBeforeItAnswers) {
  std::promise<void> open;
  std::shared_future<void> gate = open.get_future().share();
  answer_in_turn(app, *app.network, lane,
                 InTurn{[] { return Result<Json>(Json::object()); },
                        [](const Json&) { return true; }, false, body_of("first", gate)},
                 answer_of("first"));
  answer_in_turn(app, *app.network, lane, in_turn("kept in the lane", true),
                 answer_of("kept in the lane"));
  answer_in_order(app, pool, order, lane, in_turn("ordered, kept in both", true),
                  answer_of("ordered, kept in both"));
  answer_in_order(app, pool, order, lane, in_turn("ordered, needs no place", false),
                  answer_of("ordered, needs no place"));
  InTurn refused = in_turn("ordered, refused", true);
  refused.read = [] { return Result<Json>(make_error("refused arguments")); };
  answer_in_order(app, pool, order, lane, std::move(refused), answer_of("ordered, refused"));
  open.set_value();
  wait_for_answers(5);
  EXPECT_TRUE(still_held.empty()) << ::testing::PrintToString(still_held);
  // The ordered ones answer in the order received.
  std::vector<std::string> ordered;
  for (const std::string& answer : answers) {
    if (answer.starts_with("ordered")) ordered.push_back(answer);
  }
  EXPECT_EQ(ordered,
            (std::vector<std::string>{"ordered, kept in both: \"ordered, kept in both\"",
                                      "ordered, needs no place: \"ordered, needs no place\"",
                                      "ordered, refused: refused arguments"}));
  EXPECT_EQ(app.network.use_count(), 1);
}

}  // namespace
}  // namespace gearloom
