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

void submit_body(WorkerPool& pool, Platform* platform, std::function<CommandReply()> body,
                 Respond respond) {
  pool.submit([platform, body = std::move(body), respond = std::move(respond)]() mutable {
    auto reply = std::make_shared<CommandReply>(run_guarded(body));
    platform->post_to_main([respond = std::move(respond), reply] { respond(std::move(*reply)); });
  });
}

}  // namespace

void answer_from_pool(AppHandle& app, std::function<CommandReply()> body, Respond respond) {
  submit_body(app.pool, &app.platform, std::move(body), std::move(respond));
}

void answer_from_network(AppHandle& app, std::function<CommandReply()> body, Respond respond) {
  submit_body(*app.network, &app.platform, std::move(body), std::move(respond));
}

}  // namespace gearloom
