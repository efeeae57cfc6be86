// The invocation check: caller, key, built-in commands behind the page
// permissions, and the reply envelope.
#include <gtest/gtest.h>

#include <set>

#include "shell/context/permissions.h"
#include "shell/invoke/invoke.h"
#include "shell/invoke/page_scripts.h"
#include "tests/shell/shell_fixture.h"

namespace gearloom {
namespace {

// Sends invocation texts through handle_invocation and compares the reply envelopes with the
// expected text. The fixture holds one fresh key and a page caller that passes the caller check;
// invoke builds a message with that key and gives it to invoke_text, which waits for the callback
// and returns what it received. Tests that need a broken, repeated or deeply nested text spell it
// out with page_form or deep_invocation. The last tests use no fixture and check the permission
// set, the key, the envelope and the page scripts directly.
class Invoke : public ShellFixture {
 protected:
  InvokeKey key = make_invoke_key();
  Caller page{"main", true, true};

  // The reply may come from a task after handle_invocation has returned, so tasks are drained
  // until the callback has run. The callback writes to a local by reference, so this must not
  // return before the reply is there.
  std::string invoke_text(const std::string& message, const Caller& caller) {
    std::optional<std::string> reply;
    handle_invocation(app, context, key, caller, message, [&](std::string r) { reply = r; });
    drain_until([&] { return reply.has_value(); });
    return *reply;
  }

  // `args` becomes the invocation's own "args". An engine operation therefore carries a second cmd
  // and args pair inside it, as {"cmd":"state","args":{}}.
  std::string invoke(const std::string& cmd, const Json& args = Json::object()) {
    Json message = {{"key", key.hex}, {"cmd", cmd}, {"args", args}};
    return invoke_text(write_json(message), page);
  }
};

TEST_F(Invoke, AnswersTheOwnPageWithThisRunsKey) {
  EXPECT_EQ(invoke("plugin:app|version"), R"({"ok":true,"value":"0.1.3"})");
  std::string state = invoke("engine", {{"cmd", "state"}, {"args", Json::object()}});
  EXPECT_TRUE(state.starts_with(
      R"({"ok":true,"value":{"account":{"key":"","name":"","signed_in":false},"app_version":"0.1.3",)"))
      << state;
  // The engine refuses an unknown operation in its own words; a command name unknown to the shell
  // gets the other sentence, below.
  EXPECT_EQ(invoke("engine", {{"cmd", "nope"}, {"args", Json::object()}}),
            R"({"error":"Unknown command 'nope'","ok":false})");
  EXPECT_EQ(invoke("open_settings"), R"({"error":"Command open_settings not found","ok":false})");
}

TEST_F(Invoke, RefusesOtherCallersAndOtherKeys) {
  const std::string refused_page =
      R"({"error":"Gearloom answers commands only from its own page","ok":false})";
  const std::string refused_key =
      R"({"error":"The invocation does not carry this run's key","ok":false})";
  Json good = {{"key", key.hex}, {"cmd", "sign_out"}, {"args", Json::object()}};
  std::string other_key = key.hex;
  // Changing the first digit to '1' if it is '0', and to '0' otherwise, gives a key that surely
  // differs yet keeps its length and its hex form.
  other_key[0] = other_key[0] == '0' ? '1' : '0';

  struct Case {
    std::string message;
    Caller caller;
    std::string reply;
  };
  // The first two callers each lack one of the two flags, so either alone must refuse even the
  // right key. A key with one more digit must fail although it begins with the right one, and a
  // key that is a number is refused like a wrong one, not as unreadable text.
  const Case cases[] = {
      {write_json(good), Caller{"main", false, true}, refused_page},
      {write_json(good), Caller{"main", true, false}, refused_page},
      {R"({"cmd":"sign_out","args":{}})", page, refused_key},
      {write_json(Json{{"key", other_key}, {"cmd", "sign_out"}}), page, refused_key},
      {write_json(Json{{"key", key.hex + "0"}, {"cmd", "sign_out"}}), page, refused_key},
      {write_json(Json{{"key", 5}, {"cmd", "sign_out"}}), page, refused_key},
      {"not json", page, R"({"error":"Gearloom could not read the invocation","ok":false})"},
      {write_json(Json{{"key", key.hex}}), page,
       R"({"error":"The invocation does not name a command","ok":false})"},
  };
  for (const Case& c : cases) EXPECT_EQ(invoke_text(c.message, c.caller), c.reply) << c.message;
  // The replies alone would not show a command that ran before its refusal, so the desktop's count
  // of removed credentials is checked too.
  EXPECT_EQ(platform.credential_removals(), 0) << "a refused sign_out must not run";
}

TEST_F(Invoke, BuiltInCommandsPassThePagePermissions) {
  struct Case {
    const char* cmd;
    const char* reply;
  };
  // Three outcomes are told apart: a granted command answers, a known one without a grant is "not
  // allowed by ACL", and an unknown one is "not found".
  const Case cases[] = {
      {"plugin:window|inner_size", R"({"ok":true,"value":{"height":900,"width":1440}})"},
      {"plugin:window|title", R"({"ok":true,"value":"Corvantis Gearloom"})"},
      {"plugin:app|identifier", R"({"ok":true,"value":"com.ventrisk.corvantis.gearloom"})"},
      {"plugin:window|set_size",
       R"({"error":"Command plugin:window|set_size not allowed by ACL","ok":false})"},
      {"plugin:clipboard-manager|read_text",
       R"({"error":"Command plugin:clipboard-manager|read_text not allowed by ACL","ok":false})"},
      {"plugin:window|close",
       R"({"error":"Command plugin:window|close not allowed by ACL","ok":false})"},
      {"plugin:menu|new", R"({"error":"Command plugin:menu|new not found","ok":false})"},
  };
  for (const Case& c : cases) EXPECT_EQ(invoke(c.cmd), c.reply) << c.cmd;

  // Another window is refused every built-in command, but the program's
  // own commands still answer.
  Caller other{"second", true, true};
  Json inner = {{"key", key.hex}, {"cmd", "plugin:window|inner_size"}};
  EXPECT_EQ(invoke_text(write_json(inner), other),
            R"({"error":"Command plugin:window|inner_size not allowed by ACL","ok":false})");
  Json own = {{"key", key.hex}, {"cmd", "sign_in_cancel"}};
  EXPECT_EQ(invoke_text(write_json(own), other), R"({"ok":true,"value":null})");
}

// The page script's own form, {"key":KEY,"cmd":NAME,"args":...}, with
// `rest` after the command's name.
std::string page_form(const InvokeKey& key, std::string_view cmd, std::string_view rest) {
  // `rest` must bring the closing brace itself, which lets a case leave it out. The text is joined
  // by hand because a head is found only with key first, cmd second and no spaces; `cmd` goes in
  // unescaped.
  return R"({"key":")" + key.hex + R"(","cmd":")" + std::string(cmd) + '"' + std::string(rest);
}

// An asynchronous command in the page script's form is dispatched on its
// head: nothing of its text is read before the main thread hands it on
// (even a broken text is answered later, by the task), while a wrong key,
// and a synchronous command, are answered at once, as before (a file
// command such as save_session is a task too). The task
// reads the whole text with the same checks, and refuses a text whose whole
// reading names another command or key than its head.
TEST_F(Invoke, TaskCommandsInThePageScriptsFormAreReadByTheirTask) {
  const std::string unreadable = R"({"error":"Gearloom could not read the invocation","ok":false})";
  const std::string refused_key =
      R"({"error":"The invocation does not carry this run's key","ok":false})";
  std::string other_key = key.hex;
  other_key[0] = other_key[0] == '0' ? '1' : '0';
  struct Case {
    std::string message;
    // Whether the reply is there when handle_invocation returns, before a queued task has been
    // drained.
    bool at_once;
    std::string reply;  // its beginning
  };
  // The second text lacks its last brace. The third and fourth repeat "cmd" or "key" after the
  // args: the head shows the first value, the whole reading the later one, so the task must notice
  // the difference. Only the wrong key in the head and the synchronous sign_out are answered at
  // once.
  const Case cases[] = {
      {page_form(key, "engine", R"(,"args":{"cmd":"state","args":{}}})"), false,
       R"({"ok":true,"value":{"account":{"key":"","name":"","signed_in":false},"app_version":"0.1.3",)"},
      {page_form(key, "engine", R"(,"args":{"cmd":"state","args":{}})"), false, unreadable},
      {page_form(key, "engine", R"(,"args":{"cmd":"state","args":{}},"cmd":"sign_out"})"), false,
       unreadable},
      {page_form(key, "engine",
                 R"(,"args":{"cmd":"state","args":{}},"key":")" + other_key + R"("})"),
       false, refused_key},
      {page_form(key, "engine", R"(,"args":{"cmd":"state"}})"), false,
       R"({"error":"invalid args `args` for command `engine`: command engine missing required key )"
       R"(args","ok":false})"},
      {page_form(key, "garage_pull", "}"), false, R"({"error":"signed_out","ok":false})"},
      {page_form(InvokeKey{other_key}, "engine", R"(,"args":{"cmd":"state","args":{}}})"), true,
       refused_key},
      {page_form(key, "sign_out", R"(,"args":{}})"), true, R"({"ok":true,"value":null})"},
      {page_form(key, "save_session", R"(,"args":{"json":5}})"), false,
       R"({"error":"invalid args `json` for command `save_session`: invalid type: integer `5`, )"},
  };
  for (const Case& c : cases) {
    std::optional<std::string> reply;
    handle_invocation(app, context, key, page, c.message, [&](std::string r) { reply = r; });
    // This must come before drain_until, which waits for a reply and would make the two kinds of
    // case look alike.
    EXPECT_EQ(reply.has_value(), c.at_once) << c.message;
    drain_until([&] { return reply.has_value(); });
    EXPECT_TRUE(reply->starts_with(c.reply)) << c.message << "\n" << *reply;
  }
  // Two of the texts name sign_out. The one that repeats "cmd" behind an engine head must not run
  // it, which leaves one removal.
  EXPECT_EQ(platform.credential_removals(), 1) << "only the sign_out of its own runs";
}

// An invocation whose argument `member` of command `cmd` is `arrays` nested
// arrays; `inner` wraps it once more as the engine command's "args".
std::string deep_invocation(const InvokeKey& key, std::string_view cmd, std::string_view member,
                            std::size_t arrays, std::string_view inner_cmd = {}) {
  // With 2 arrays the value is [[]], so the innermost array lies `arrays` - 1 levels below the
  // first.
  const std::string value = std::string(arrays, '[') + std::string(arrays, ']');
  std::string args = "{\"" + std::string(member) + "\":" + value + "}";
  if (!inner_cmd.empty()) {
    // substr(1) drops the opening brace so that the member joins the object after "id". With
    // status and 2 arrays this gives {"cmd":"approval.set","args":{"id":"x","status":[[]]}}.
    args = R"({"cmd":")" + std::string(inner_cmd) + R"(","args":{"id":"x",)" + args.substr(1) + "}";
  }
  return R"({"key":")" + key.hex + R"(","cmd":")" + std::string(cmd) + R"(","args":)" + args + "}";
}

// The cases sit on both sides of the limit. A value starting at level 4 with 253 arrays ends at
// level 256 and is read; 254 arrays end at 257 and are refused. For a value starting at level 3
// the same step lies between 254 and 255 arrays.
TEST_F(Invoke, NestingDeeperThanTheLimitIsRefusedAndTheCoreGoesOn) {
  const std::string refused =
      R"({"error":"Gearloom could not read the invocation: JSON nests deeper than 256 levels",)"
      R"("ok":false})";
  // This and the next reply come from the command's own argument check, which shows that the text
  // was read whole and passed the depth limit.
  const std::string garage = R"({"error":"invalid type: sequence, expected a string","ok":false})";
  const std::string not_a_status =
      R"({"error":"bad 'status': invalid type: sequence, expected enum ApprovalStatus",)"
      R"("ok":false})";
  struct Case {
    std::string message;
    std::string reply;
  };
  // The engine's "status" starts at level 4 of the invocation, the Garage
  // commands' arguments at level 3; 256 levels in all are read.
  const Case cases[] = {
      {deep_invocation(key, "engine", "status", 100000, "approval.set"), refused},
      {deep_invocation(key, "engine", "status", 300, "approval.set"), refused},
      {deep_invocation(key, "engine", "status", kMaxJsonDepth - 2, "approval.set"), refused},
      {deep_invocation(key, "engine", "status", kMaxJsonDepth - 3, "approval.set"), not_a_status},
      {deep_invocation(key, "garage_create", "bike", 100000), refused},
      {deep_invocation(key, "garage_create", "bike", kMaxJsonDepth - 1), refused},
      {deep_invocation(key, "garage_create", "bike", kMaxJsonDepth - 2), garage},
      {deep_invocation(key, "garage_edit", "edits", 100000), refused},
  };
  for (const Case& c : cases) {
    // A message can hold 200000 brackets, so a failure prints only its beginning.
    EXPECT_EQ(invoke_text(c.message, page), c.reply) << c.message.substr(0, 120);
    // After each deep text a built-in command and an engine operation must still answer, so a
    // refusal may not leave the shell or the engine stuck.
    EXPECT_EQ(invoke("plugin:app|version"), R"({"ok":true,"value":"0.1.3"})");
    EXPECT_EQ(invoke("engine", {{"cmd", "approval.get"}, {"args", {{"id", "x"}}}}),
              R"({"error":"No such approval set","ok":false})");
  }
}

TEST(PagePermissions, TheGrantIsTheNineDefaultSetsForMainOnly) {
  PermissionSet permissions = default_permission_set();
  // The exact count makes a command added to or dropped from the default sets fail here, even when
  // its grant is well formed.
  EXPECT_EQ(permissions.size(), 92u);
  for (const auto& [command, grants] : permissions) {
    EXPECT_FALSE(command.starts_with("plugin:clipboard-manager|")) << command;
    ASSERT_EQ(grants.size(), 1u) << command;
    EXPECT_EQ(grants[0].window_label, "main");
    EXPECT_TRUE(grants[0].own_pages_only);
  }
  // A false result means the command is allowed; a true one carries a refusal. The same command is
  // then refused for a page that is not our own.
  EXPECT_FALSE(check_builtin_command(permissions, "plugin:window|inner_size", "main", true));
  EXPECT_TRUE(check_builtin_command(permissions, "plugin:window|inner_size", "main", false));
  // A star in the caller's label is no pattern: "mai*" must not match the grant for "main".
  EXPECT_TRUE(check_builtin_command(permissions, "plugin:window|inner_size", "mai*", true));
}

// Each byte gives two lower-case digits, so 16 bytes make 32 characters.
TEST(InvokeKeys, SixteenRandomBytesInHex) {
  std::set<std::string> keys;
  for (int i = 0; i < 8; ++i) {
    InvokeKey key = make_invoke_key();
    EXPECT_EQ(key.hex.size(), 32u);
    EXPECT_EQ(key.hex.find_first_not_of("0123456789abcdef"), std::string::npos);
    keys.insert(key.hex);
  }
  // A set drops duplicates, so 8 entries mean that no key came twice; with 128 random bits a
  // chance repeat is out of the question in practice.
  EXPECT_EQ(keys.size(), 8u);
}

TEST(ReplyEnvelope, CarriesTheValueTextOrTheEscapedError) {
  EXPECT_EQ(write_reply_envelope(CommandReply::null()), R"({"ok":true,"value":null})");
  // The error is given as plain text and escaped by the envelope. In the raw string below, the
  // backslash and the n are two characters, as they stand in the JSON.
  EXPECT_EQ(write_reply_envelope(CommandReply::fail("a \"b\"\n")),
            R"({"error":"a \"b\"\n","ok":false})");
}

TEST(PageScripts, TheKeyAndPostFunctionAreFilledIn) {
  InvokeKey key{"00112233445566778899aabbccddeeff"};
  std::string script = shell_api_script(key, webkit_post_function());
  EXPECT_NE(script.find("'00112233445566778899aabbccddeeff'"), std::string::npos);
  EXPECT_NE(script.find("window.webkit.messageHandlers.gearloomInvoke"), std::string::npos);
  // No '@' may be left once the key and the post function are in place, so an '@' added anywhere
  // in the script's text fails here as well.
  EXPECT_EQ(script.find('@'), std::string::npos);
  EXPECT_NE(clipboard_api_script().find("plugin:clipboard-manager|read_text"), std::string::npos);
}

}  // namespace
}  // namespace gearloom
