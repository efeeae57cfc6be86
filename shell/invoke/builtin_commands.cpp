// Answering the built-in commands.
#include "shell/invoke/builtin_commands.h"

#include "engine/core/fmt.h"

namespace gearloom {

namespace {

// Answers commands of the window group by asking the platform, and the rest from the identity in
// the application context. The permission check has to come first, as handle_invocation does it,
// because nothing here repeats it.
constexpr std::string_view kWindowGroup = "plugin:window|";

// Matches the full key, group prefix included.
CommandReply answer_app_query(const AppContext& context, std::string_view key) {
  const AppIdentity& identity = context.identity;
  if (key == "plugin:app|version" || key == "plugin:app|shell_version") {
    return CommandReply::of(Json(identity.version));
  }
  if (key == "plugin:app|name") return CommandReply::of(Json(identity.product_name));
  if (key == "plugin:app|identifier") return CommandReply::of(Json(identity.identifier));
  if (key == "plugin:app|supports_multiple_windows") return CommandReply::of(Json(false));
  return CommandReply::fail(fill("Command {} not found", {key}));
}

}  // namespace

CommandReply run_builtin_command(AppHandle& app, const AppContext& context, std::string_view key,
                                 const Json&) {
  if (key.starts_with(kWindowGroup)) {
    // The prefix is cut off, so "plugin:window|title" asks for "title".
    std::optional<Json> answer = app.platform.query_window(key.substr(kWindowGroup.size()));
    // Tests whether there is an answer at all; a JSON null still counts as success.
    if (answer) return CommandReply::of(*answer);
    return CommandReply::fail(fill("Command {} not found", {key}));
  }
  return answer_app_query(context, key);
}

}  // namespace gearloom
