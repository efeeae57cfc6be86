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
    CommandReply reply = run_guarded(body);
    body = nullptr;  // what the body holds goes before the answer is out
    post_reply(platform, std::move(respond), std::move(reply));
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

// What a command holds from its dispatch until it answers: its reader, its
// question, its body (with what that captures: a copy of the application
// handle, and with it the network pool) and its arguments once read. It
// passes from step to step by move, never by copy, and is let go of before
// the answer is posted: once the answer is out, no thread holds anything of
// the command, so the answer's receiver may end the host at once.
struct Held {
  InTurn command;
  Json args;
};
using HeldCommand = std::shared_ptr<Held>;

// Reads the arguments into `held` and asks whether the command keeps its
// place in `lane`; the reader and the question are let go of here. The
// refusal's text when either fails as a task (or the reader refuses).
Result<bool> read_and_ask(Held& held) {
  Result<Json> args = read_guarded(held.command.read);
  held.command.read = nullptr;
  if (!args) return make_error(args.error());
  held.args = std::move(args).value();
  bool keeps_place = false;
  CommandReply asked = run_guarded([&] {
    keeps_place = held.command.needs_turn(held.args);
    return CommandReply::of(nullptr);
  });
  held.command.needs_turn = nullptr;
  if (!asked.ok()) return make_error(asked.text);
  return keeps_place;
}

// Runs the body of a command whose turns have come and lets go of it,
// leaves its place in `lane` (with `leaves_at_start`, as the body starts),
// then answers in its turn of `order`.
void run_in_place(Platform* platform, Places places, HeldCommand held, Respond respond) {
  if (held->command.leaves_at_start) leave_lane(places);
  CommandReply reply = run_guarded([&] { return held->command.body(std::move(held->args)); });
  held.reset();  // the body and what it holds go before the answer is out
  leave_lane(places);
  post_in_order(platform, places, std::move(respond), std::move(reply));
}

// On a worker of `pool`: reads the arguments, asks whether the command keeps
// its place in `lane`, and runs its body once its turns have come (on this
// worker when it has neither to wait for). What the command holds is handed
// on, so this worker keeps none of it once the body may run elsewhere.
void start_when_turns_come(WorkerPool& pool, Platform* platform, Places places, HeldCommand held,
                           Respond respond) {
  Result<bool> keeps_place = read_and_ask(*held);
  if (!keeps_place) {
    held.reset();
    return answer_early(platform, places, std::move(respond),
                        CommandReply::fail(keeps_place.error()));
  }
  if (!keeps_place.value()) {
    leave_lane(places);
    if (places.order == nullptr) {
      return run_in_place(platform, places, std::move(held), std::move(respond));
    }
  }
  // Started once per turn, so each step moves the command on to the next.
  auto run = [&pool, platform, places, held = std::move(held),
              respond = std::move(respond)]() mutable {
    pool.submit([platform, places, held = std::move(held), respond = std::move(respond)]() mutable {
      run_in_place(platform, places, std::move(held), std::move(respond));
    });
  };
  if (!places.in_lane) return when_ordered(places, std::move(run));
  places.lane->when_turn(places.turn, [places, run = std::move(run)]() mutable {
    when_ordered(places, std::move(run));
  });
}

void start_in_places(AppHandle& app, WorkerPool& pool, Places places, InTurn command,
                     Respond respond) {
  auto held = std::make_shared<Held>(Held{std::move(command), Json()});
  pool.submit([&pool, platform = &app.platform, places, held = std::move(held),
               respond = std::move(respond)]() mutable {
    start_when_turns_come(pool, platform, places, std::move(held), std::move(respond));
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
