// Running a command body on the blocking pool and answering on the main
// thread.
#include "shell/command/command_task.h"

#include <exception>
#include <memory>
#include <string>

#include "engine/core/json.h"

namespace gearloom {

namespace {

CommandReply run_guarded(const std::function<CommandReply()>& body) {
  try {
    return body();
  } catch (const Json::exception&) {
    // The JSON library's text names its own codes and quotes the data.
    return CommandReply::fail("The command's task failed");
  } catch (const std::exception& e) {
    return CommandReply::fail(std::string("The command's task failed: ") + e.what());
  } catch (...) {
    return CommandReply::fail("The command's task failed");
  }
}

void post_reply(Platform* platform, Respond respond, CommandReply reply) {
  auto shared = std::make_shared<CommandReply>(std::move(reply));
  platform->post_to_main([respond = std::move(respond), shared] { respond(std::move(*shared)); });
}

void submit_body(WorkerPool& pool, Platform* platform, std::function<CommandReply()> body,
                 Respond respond) {
  pool.submit([platform, body = std::move(body), respond = std::move(respond)]() mutable {
    post_reply(platform, std::move(respond), run_guarded(body));
  });
}

// The arguments, or the answer that refuses them (a reader that fails as a
// task included).
Result<Json> read_guarded(const std::function<Result<Json>()>& read) {
  Result<Json> args = make_error("");
  CommandReply failed = run_guarded([&] {
    args = read();
    return CommandReply::of(nullptr);
  });
  if (!failed.ok()) return make_error(failed.text);
  return args;
}

// The places a command holds: its turn in `lane` (while `in_lane`), and
// its turn in `order` when it answers in the order received.
struct Places {
  CommandLane* lane;
  CommandLane::Turn turn;
  CommandLane* order;
  CommandLane::Turn ordered;
  bool in_lane = true;
};

void leave_lane(Places& places) {
  if (!places.in_lane) return;
  places.in_lane = false;
  places.lane->leave(places.turn);
}

// Posts `reply` to the main thread, which answers it and only then leaves
// the command's turn in `order`: the next command of the order answers
// after it, and no worker touches the lane once the answer is out, so the
// answer's receiver may end the states it lives in.
void post_in_order(Platform* platform, const Places& places, Respond respond, CommandReply reply) {
  if (places.order == nullptr) return post_reply(platform, std::move(respond), std::move(reply));
  auto shared = std::make_shared<CommandReply>(std::move(reply));
  platform->post_to_main(
      [respond = std::move(respond), shared, order = places.order, turn = places.ordered] {
        respond(std::move(*shared));
        order->leave(turn);
      });
}

// Runs `start` once the command's turn in `order` has come: at once without
// one, else now or on the thread whose leave makes it the first.
void when_ordered(const Places& places, std::function<void()> start) {
  if (places.order == nullptr) return start();
  places.order->when_turn(places.ordered, std::move(start));
}

// Answers `reply` in the command's turn of `order` and leaves it; the place
// in `lane` is left first, as the command needs it no more.
void answer_early(Platform* platform, Places places, Respond respond, CommandReply reply) {
  leave_lane(places);
  auto shared = std::make_shared<CommandReply>(std::move(reply));
  when_ordered(places, [platform, places, respond = std::move(respond), shared]() mutable {
    post_in_order(platform, places, std::move(respond), std::move(*shared));
  });
}

// Runs the body of a command whose turns have come, leaves its place in
// `lane` (with `leaves_at_start`, as the body starts), then answers in its
// turn of `order`.
void run_in_place(Platform* platform, Places places, bool leaves_at_start,
                  const std::function<CommandReply(Json)>& body, Json& args, Respond respond) {
  if (leaves_at_start) leave_lane(places);
  CommandReply reply = run_guarded([&] { return body(std::move(args)); });
  leave_lane(places);
  post_in_order(platform, places, std::move(respond), std::move(reply));
}

// On a worker of `pool`: reads the arguments, asks whether the command keeps
// its place in `lane`, and runs its body once its turns have come (on this
// worker when it has neither to wait for).
void start_in_places(AppHandle& app, WorkerPool& pool, Places places, InTurn command,
                     Respond respond) {
  pool.submit([&pool, places, platform = &app.platform, command = std::move(command),
               respond = std::move(respond)]() mutable {
    Result<Json> args = read_guarded(command.read);
    if (!args) {
      return answer_early(platform, places, std::move(respond), CommandReply::fail(args.error()));
    }
    auto taken = std::make_shared<Json>(std::move(args).value());
    auto body = std::make_shared<std::function<CommandReply(Json)>>(std::move(command.body));
    bool keeps_place = false;
    CommandReply asked = run_guarded([&] {
      keeps_place = command.needs_turn(*taken);
      return CommandReply::of(nullptr);
    });
    if (!asked.ok()) return answer_early(platform, places, std::move(respond), std::move(asked));
    if (!keeps_place) {
      leave_lane(places);
      if (places.order == nullptr) {
        return run_in_place(platform, places, false, *body, *taken, std::move(respond));
      }
    }
    auto run = [&pool, platform, places, taken, body, leaves_at_start = command.leaves_at_start,
                respond = std::move(respond)]() mutable {
      pool.submit(
          [platform, places, taken, body, leaves_at_start, respond = std::move(respond)]() mutable {
            run_in_place(platform, places, leaves_at_start, *body, *taken, std::move(respond));
          });
    };
    if (!places.in_lane) return when_ordered(places, std::move(run));
    places.lane->when_turn(places.turn, [places, run = std::move(run)]() mutable {
      when_ordered(places, std::move(run));
    });
  });
}

}  // namespace

void answer_from_pool(AppHandle& app, std::function<CommandReply()> body, Respond respond) {
  submit_body(app.pool, &app.platform, std::move(body), std::move(respond));
}

void answer_from_network(AppHandle& app, std::function<CommandReply()> body, Respond respond) {
  submit_body(*app.network, &app.platform, std::move(body), std::move(respond));
}

void answer_in_turn(AppHandle& app, WorkerPool& pool, CommandLane& lane, InTurn command,
                    Respond respond) {
  start_in_places(app, pool, Places{&lane, lane.enter(), nullptr, 0}, std::move(command),
                  std::move(respond));
}

void answer_in_order(AppHandle& app, WorkerPool& pool, CommandLane& order, CommandLane& lane,
                     InTurn command, Respond respond) {
  // Both places are taken here, on the thread that receives the command,
  // so the two lanes see the commands in the same order.
  const CommandLane::Turn ordered = order.enter();
  start_in_places(app, pool, Places{&lane, lane.enter(), &order, ordered}, std::move(command),
                  std::move(respond));
}

}  // namespace gearloom
