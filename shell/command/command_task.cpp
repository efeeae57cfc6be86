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

}  // namespace

void answer_from_pool(AppHandle& app, std::function<CommandReply()> body, Respond respond) {
  submit_body(app.pool, &app.platform, std::move(body), std::move(respond));
}

void answer_from_network(AppHandle& app, std::function<CommandReply()> body, Respond respond) {
  submit_body(*app.network, &app.platform, std::move(body), std::move(respond));
}

void answer_in_turn(AppHandle& app, WorkerPool& pool, CommandLane& lane, InTurn command,
                    Respond respond) {
  const CommandLane::Turn turn = lane.enter();
  pool.submit([&pool, &lane, turn, platform = &app.platform, command = std::move(command),
               respond = std::move(respond)]() mutable {
    Result<Json> args = read_guarded(command.read);
    if (!args) {
      lane.leave(turn);
      return post_reply(platform, std::move(respond), CommandReply::fail(args.error()));
    }
    auto taken = std::make_shared<Json>(std::move(args).value());
    auto body = std::make_shared<std::function<CommandReply(Json)>>(std::move(command.body));
    bool keeps_place = false;
    CommandReply asked = run_guarded([&] {
      keeps_place = command.needs_turn(*taken);
      return CommandReply::of(nullptr);
    });
    if (!asked.ok() || !keeps_place) {
      lane.leave(turn);
      if (!asked.ok()) return post_reply(platform, std::move(respond), std::move(asked));
      return post_reply(platform, std::move(respond),
                        run_guarded([&] { return (*body)(std::move(*taken)); }));
    }
    lane.when_turn(
        turn, [&pool, &lane, turn, platform, taken, body, leaves_at_start = command.leaves_at_start,
               respond = std::move(respond)]() mutable {
          pool.submit([&lane, turn, platform, taken, body, leaves_at_start,
                       respond = std::move(respond)]() mutable {
            if (leaves_at_start) lane.leave(turn);
            CommandReply reply = run_guarded([&] { return (*body)(std::move(*taken)); });
            if (!leaves_at_start) lane.leave(turn);
            post_reply(platform, std::move(respond), std::move(reply));
          });
        });
  });
}

}  // namespace gearloom
