// Registering the managed states at start-up.
#include "shell/invoke/app_states.h"

#include <exception>
#include <memory>

#include "net/http_client.h"
#include "shell/account/auth_state.h"
#include "shell/garage/garage_file.h"
#include "shell/tuning/engine_command.h"

namespace gearloom {

void register_managed_states(ManagedStates& states) {
  init_http_library();  // before any worker can make a request
  auto engine = std::make_shared<Engine>();
  try {
    engine->state = make_engine_state();
  } catch (const std::exception&) {
    stop_on_programming_error("embedded SC82 profile is valid JSON");
  }
  states.manage<Engine>(std::move(engine));
  states.manage<Auth>(std::make_shared<Auth>());
  states.manage<Social>(std::make_shared<Social>());
  states.manage<GarageFile>(std::make_shared<GarageFile>());
}

}  // namespace gearloom
