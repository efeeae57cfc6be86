// Reading and writing the clipboard's text.
#include "shell/invoke/clipboard_commands.h"

#include <string>
#include <utility>

#include "engine/core/fmt.h"
#include "shell/command/command_args.h"

namespace gearloom {

// Passes text between the page and the platform's clipboard, turning platform errors into failed
// replies. The read moves `respond` into the callback, because the text may arrive after the
// function has returned; the write has its result at once and answers directly.
void command_clipboard_read(AppHandle& app, Json, Respond respond) {
  app.platform.read_clipboard([respond = std::move(respond)](Result<std::string> text) {
    if (!text) {
      respond(CommandReply::fail(
          fill("Couldn't read text from the clipboard ({}). In WRT click the table, press Ctrl+A "
               "then Ctrl+C, and try again.",
               {text.error()})));
      return;
    }
    respond(CommandReply::of(Json(std::move(text).value())));
  });
}

void command_clipboard_write(AppHandle& app, Json args, Respond respond) {
  Result<std::string> text = read_command_text(args, "clipboard_write", "text");
  // A bad "text" argument ends here, before the clipboard is touched.
  if (!text) return respond(CommandReply::fail(text.error()));
  Status written = app.platform.write_clipboard(text.value());
  // A Status holds a value when something failed, the reverse of the Result test above.
  if (written) return respond(CommandReply::fail(*written));
  respond(CommandReply::null());
}

}  // namespace gearloom
