// The command table: argument errors, the synchronous commands, the engine
// command and the account commands' own work around their bodies.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "shell/account/auth_state.h"
#include "shell/account/refresh_token.h"
#include "shell/command/command_task.h"
#include "tests/shell/shell_fixture.h"

namespace gearloom {
namespace {

using namespace std::chrono;

// GoogleTest builds a new fixture object for each test, so what one test stores in the fixture's
// own members does not reach the next.
class Commands : public ShellFixture {};

// lstat looks at the path itself and does not follow a symbolic link. The mask drops the file type
// bits and keeps the permissions with the setuid, setgid and sticky bits, so results compare
// directly with octal values such as 0700.
unsigned mode_of(const std::filesystem::path& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

TEST_F(Commands, ArgumentErrorsNameTheKeyAndTheCommand) {
  struct Case {
    const char* command;
    const char* args;
    const char* error;
  };
  // Two kinds of error appear: a required key that is missing, and a key whose value has the wrong
  // type, which is quoted in the message. The last case leaves out question as well, yet the error
  // names crewChief, so a missing question is not reported ahead of it.
  const Case cases[] = {
      {"clipboard_write", "{}",
       "invalid args `text` for command `clipboard_write`: command clipboard_write missing "
       "required key text"},
      {"save_session", R"({"json":5})",
       "invalid args `json` for command `save_session`: invalid type: integer `5`, expected a "
       "string"},
      {"engine", R"({"cmd":"state"})",
       "invalid args `args` for command `engine`: command engine missing required key args"},
      {"sign_in", R"({"email":"a@b.c"})",
       "invalid args `password` for command `sign_in`: command sign_in missing required key "
       "password"},
      {"sign_in", R"({"password":"x"})",
       "invalid args `email` for command `sign_in`: command sign_in missing required key email"},
      {"sign_in_social", R"({"provider":null})",
       "invalid args `provider` for command `sign_in_social`: invalid type: null, expected a "
       "string"},
      {"sign_in_social_terms", R"({"accept":"yes"})",
       "invalid args `accept` for command `sign_in_social_terms`: invalid type: string \"yes\", "
       "expected a boolean"},
      {"garage_create", "{}",
       "invalid args `bike` for command `garage_create`: command garage_create missing required "
       "key bike"},
      {"garage_edit", R"({"edits":{}})",
       "invalid args `id` for command `garage_edit`: command garage_edit missing required key id"},
      {"garage_edit", R"({"id":"b1"})",
       "invalid args `edits` for command `garage_edit`: command garage_edit missing required key "
       "edits"},
      {"halvex_explain", R"({"question":5})",
       "invalid args `question` for command `halvex_explain`: invalid type: integer `5`, "
       "expected a string"},
      {"halvex_explain", R"({"crewChief":true})",
       "invalid args `crewChief` for command `halvex_explain`: invalid type: boolean `true`, "
       "expected a string"},
  };
  for (const Case& c : cases) {
    CommandReply reply = call(c.command, parse_json(c.args).value());
    EXPECT_FALSE(reply.ok()) << c.command << " " << c.args;
    EXPECT_EQ(reply.text, c.error) << c.command << " " << c.args;
  }
}

// Names match exactly: a capital letter or a trailing space is enough to be refused. A refused
// name shows in the return value alone, and the reply callback is not run, so a caller must check
// that value or wait for an answer that does not come.
TEST_F(Commands, OnlyTheSeventeenNamesAreHandled) {
  bool answered = false;
  EXPECT_FALSE(
      dispatch_command(app, "Engine", Json::object(), [&](CommandReply) { answered = true; }));
  EXPECT_FALSE(
      dispatch_command(app, "engine ", Json::object(), [&](CommandReply) { answered = true; }));
  EXPECT_FALSE(answered);
}

TEST_F(Commands, EngineRunsOperationsAndAnswersTheirSentences) {
  // The outer name picks the command, while cmd inside its arguments picks the engine operation,
  // which has an args object of its own.
  CommandReply state = call("engine", parse_json(R"({"cmd":"state","args":{}})").value());
  ASSERT_TRUE(state.ok()) << state.text;
  // A successful reply carries JSON as text, so it is parsed before its fields are compared. The
  // failure below is a plain sentence and is compared as it stands.
  Json snapshot = parse_json(state.text).value();
  EXPECT_EQ(snapshot["variant"], "unknown");
  EXPECT_EQ(snapshot["tables"], Json::object());

  CommandReply unknown = call("engine", parse_json(R"({"cmd":"nope","args":{}})").value());
  EXPECT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.text, "Unknown command 'nope'");

  // The two state reads around this change tell that it lasts beyond its own call: variant goes
  // from "unknown" to "A81".
  CommandReply set = call(
      "engine", parse_json(R"({"cmd":"garage.set_variant","args":{"variant":"A81"}})").value());
  ASSERT_TRUE(set.ok()) << set.text;
  CommandReply after = call("engine", parse_json(R"({"cmd":"state","args":{}})").value());
  EXPECT_EQ(parse_json(after.text).value()["variant"], "A81");
}

TEST_F(Commands, SignOutAndCancelAnswerNullWithNothingToClear) {
  store_refresh_token(platform, TokenPair{"access", 1, "refresh-secret", 2});
  // Without this check the empty credential store expected after signing out could just mean that
  // nothing had been stored.
  ASSERT_EQ(platform.credentials().size(), 1u);
  {
    Auth& auth = states.get<Auth>();
    auth.session = SignedInSession{TokenPair{}, Json::object()};
  }

  // A command with nothing to return answers the JSON value null, which arrives as the four-letter
  // text.
  EXPECT_EQ(call("sign_out").text, "null");
  EXPECT_FALSE(states.get<Auth>().session.has_value());
  EXPECT_TRUE(platform.credentials().empty());

  // Signed out already: still null, and the entry is removed again.
  EXPECT_EQ(call("sign_out").text, "null");
  // The count covers both sign-outs, so the second one asked for a removal although the store was
  // already empty.
  EXPECT_EQ(platform.credential_removals(), 2);

  Social& social = states.get<Social>();
  social.pending = PendingSocialSignIn{"google", "id", "nonce", {}};
  EXPECT_EQ(call("sign_in_cancel").text, "null");
  // Cancelling does two things: it raises the shared flag and drops the sign-in that waits for its
  // terms. The call after this finds nothing pending and still answers null.
  EXPECT_TRUE(social.cancel->load());
  EXPECT_FALSE(social.pending.has_value());
  EXPECT_EQ(call("sign_in_cancel").text, "null");
}

TEST_F(Commands, TermsStepTakesThePendingSignInOnce) {
  const char* expired = "That sign-in expired. Please start again.";
  // With no sign-in pending, the value of accept makes no difference: both calls get the same
  // sentence.
  EXPECT_EQ(call("sign_in_social_terms", {{"accept", true}}).text, expired);
  EXPECT_EQ(call("sign_in_social_terms", {{"accept", false}}).text, expired);

  Social& social = states.get<Social>();
  social.pending = PendingSocialSignIn{"google", "id", "nonce", {}};
  // Declining uses up the pending sign-in as well, so accepting afterwards finds nothing left to
  // finish and gets the expired sentence.
  EXPECT_EQ(call("sign_in_social_terms", {{"accept", false}}).text, "cancelled");
  EXPECT_FALSE(social.pending.has_value());
  EXPECT_EQ(call("sign_in_social_terms", {{"accept", true}}).text, expired);
}

TEST_F(Commands, SocialSignInClearsTheCancelAndDropsThePendingSignIn) {
  app.server.accounts_base = "http://127.0.0.1:1";  // nothing listens there
  // The accounts address is plain http on the loopback interface, and this setting permits it. The
  // call is then meant to fail at the connection, which is the error expected below.
  app.server.allow_loopback_http = true;
  Social& social = states.get<Social>();
  // The flag and the pending sign-in stand for what an earlier attempt left behind. Both must be
  // gone after the call even though it fails, so clearing them cannot depend on the server's
  // answer.
  social.cancel->store(true);
  social.pending = PendingSocialSignIn{"google", "id", "nonce", {}};
  // The providers document comes first: an unknown provider with the
  // server out of reach is a network failure.
  CommandReply reply = call("sign_in_social", {{"provider", "facebook"}});
  EXPECT_EQ(reply.text, "Couldn't reach Corvantis accounts. Check your internet connection.");
  EXPECT_FALSE(social.cancel->load());
  EXPECT_FALSE(social.pending.has_value());
}

TEST_F(Commands, ClipboardReadAndWrite) {
  // Tabs, the CR LF line end and the decimal comma in "2,5" must come through untouched; reading
  // the clipboard does not interpret the table.
  platform.set_clipboard_text("RPM\t2000\t3000\r\n20\t1.5\t2,5");
  CommandReply read = call("clipboard_read");
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(parse_json(read.text).value(), "RPM\t2000\t3000\r\n20\t1.5\t2,5");

  // A failed read puts the platform's reason in parentheses inside a longer sentence with advice.
  // A failed write, further down, answers the platform's reason alone.
  platform.empty_clipboard();
  EXPECT_EQ(call("clipboard_read").text,
            "Couldn't read text from the clipboard (the clipboard holds no text). In WRT click "
            "the table, press Ctrl+A then Ctrl+C, and try again.");

  EXPECT_EQ(call("clipboard_write", {{"text", "a\tb"}}).text, "null");
  EXPECT_EQ(platform.clipboard_text(), "a\tb");

  platform.fail_clipboard("the display has no clipboard");
  CommandReply failed = call("clipboard_write", {{"text", "x"}});
  EXPECT_FALSE(failed.ok());
  EXPECT_EQ(failed.text, "the display has no clipboard");
}

TEST_F(Commands, SaveSessionWritesTheTextUnchangedUnderTheTimeStamp) {
  // The clock stands at 40.7 seconds and the file name says 114940Z, so the fraction is cut off.
  // Rounding would have given 41.
  platform.pin_clock(sys_days{2026y / 12 / 12} + 11h + 49min + 40s + 700ms);
  const std::string record = "{\n  \"app\": \"Corvantis Gearloom\"\n}";
  CommandReply saved = call("save_session", {{"json", record}});
  ASSERT_TRUE(saved.ok()) << saved.text;
  const std::filesystem::path sessions = platform.application_data_folder().value() / "sessions";
  std::filesystem::path expected = sessions / "session-2026-12-12T114940Z.json";
  EXPECT_EQ(parse_json(saved.text).value(), expected.string());
  EXPECT_EQ(read_file(expected), record);

  // Saves within the same second never replace one another: each answers
  // the name it took. Text that is not JSON is kept as is.
  platform.pin_clock(sys_days{2026y / 12 / 12} + 11h + 49min + 40s + 900ms);
  // At 40.9 seconds the stamp is the same as at 40.7, so the plain name is taken and this save
  // gets "-2". The next one finds both taken and gets "-3".
  CommandReply again = call("save_session", {{"json", "not json {"}});
  ASSERT_TRUE(again.ok()) << again.text;
  const std::filesystem::path second = sessions / "session-2026-12-12T114940Z-2.json";
  EXPECT_EQ(parse_json(again.text).value(), second.string());
  CommandReply third = call("save_session", {{"json", "third"}});
  ASSERT_TRUE(third.ok()) << third.text;
  const std::filesystem::path last = sessions / "session-2026-12-12T114940Z-3.json";
  EXPECT_EQ(parse_json(third.text).value(), last.string());

  // The files are read again only after all three saves, so a later save that wrote over an
  // earlier record would show here.
  EXPECT_EQ(read_file(expected), record);
  EXPECT_EQ(read_file(second), "not json {");
  EXPECT_EQ(read_file(last), "third");
  std::size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(sessions)) {
    // A leftover temporary such as "x.json.tmp" has the extension ".tmp" and would fail this
    // check. The lock file does not count towards the three, as it lies beside the sessions folder
    // and not in it.
    EXPECT_EQ(entry.path().extension(), ".json") << entry.path();
    ++files;
  }
  EXPECT_EQ(files, 3u);
}

TEST_F(Commands, SaveSessionReportsWhyItCouldNotWrite) {
  // The data folder is a file: the sessions folder cannot be made.
  std::filesystem::path data = platform.application_data_folder().value();
  std::filesystem::create_directories(data.parent_path());
  // The unnamed stream is closed at the end of this statement, so a regular file stands at the
  // data folder's path before the save begins. Making a folder beneath it then fails with error
  // 20, not a directory.
  std::ofstream(data) << "in the way";
  CommandReply blocked = call("save_session", {{"json", "{}"}});
  EXPECT_FALSE(blocked.ok());
  EXPECT_EQ(blocked.text,
            "The folder " + data.string() + " could not be made: Not a directory (os error 20)");

  platform.fail_data_folder("the home folder is not known");
  CommandReply nowhere = call("save_session", {{"json", "{}"}});
  EXPECT_EQ(nowhere.text, "the home folder is not known");
}

// A save holds the sessions' lock file, so no other save is writing: the
// temporary files that saves killed midway left behind go, and nothing
// else does. The folders it makes, its lock and the record are the user's
// alone.
TEST_F(Commands, SaveSessionRemovesLeftoverTemporariesAndKeepsItsFilesPrivate) {
  // The clock stays put for the whole test, so both saves want the same name and the second must
  // move on to "-2".
  platform.pin_clock(sys_days{2026y / 12 / 12} + 11h + 49min + 40s);
  const std::filesystem::path data = platform.application_data_folder().value();
  const std::filesystem::path sessions = data / "sessions";
  ASSERT_TRUE(call("save_session", {{"json", "first"}}).ok());
  // These modes are checked after the first save, which is the one that has to make the folders
  // and the lock.
  EXPECT_EQ(mode_of(data), 0700u);
  EXPECT_EQ(mode_of(sessions), 0700u);
  EXPECT_EQ(mode_of(data / "sessions.lock"), 0600u);
  EXPECT_EQ(mode_of(sessions / "session-2026-12-12T114940Z.json"), 0600u);

  // One name bears the current second and the other an earlier day, so removal cannot depend on
  // the stamp matching the record being written.
  const std::vector<std::string> leftovers = {"session-2026-12-12T114940Z.4242-0.json.tmp",
                                              "session-2026-12-01T080000Z.17-3.json.tmp"};
  for (const std::string& name : leftovers) std::ofstream(sessions / name) << "cut short";
  // This name has the same ending but does not start with "session-", so the next save must leave
  // it alone.
  std::ofstream(sessions / "notes.4242-0.json.tmp") << "not a record's";
  ASSERT_TRUE(call("save_session", {{"json", "second"}}).ok());
  for (const std::string& name : leftovers) EXPECT_FALSE(std::filesystem::exists(sessions / name));
  EXPECT_TRUE(std::filesystem::exists(sessions / "notes.4242-0.json.tmp"));
  EXPECT_EQ(read_file(sessions / "session-2026-12-12T114940Z.json"), "first");
  EXPECT_EQ(read_file(sessions / "session-2026-12-12T114940Z-2.json"), "second");
}

TEST_F(Commands, ABodyThatFailsAsATaskIsAnsweredAndTheStatesStayUsable) {
  // The first body throws an ordinary exception, and its message is added to the answer. The other
  // two fail inside the JSON library, one by reading the number 7 as a string and one by asking an
  // empty object for a key, and they get the bare sentence.
  const struct {
    std::function<CommandReply()> body;
    const char* text;
  } cases[] = {
      {[]() -> CommandReply { throw std::runtime_error("worker lost"); },
       "The command's task failed: worker lost"},
      // The JSON library's own text ("[json.exception.type_error.302] ...")
      // is not for the rider.
      {[]() -> CommandReply { return CommandReply::of(Json(Json(7).get<std::string>())); },
       "The command's task failed"},
      {[]() -> CommandReply { return CommandReply::of(Json::object().at("bike")); },
       "The command's task failed"},
  };
  for (const auto& c : cases) {
    std::optional<CommandReply> answer;
    answer_from_pool(app, c.body, [&](CommandReply r) { answer = r; });
    // The answer does not come back from answer_from_pool itself, so the test drains until the
    // callback has filled it. The callback writes to a local by reference, which must therefore
    // outlive the wait.
    drain_until([&] { return answer.has_value(); });
    EXPECT_FALSE(answer->ok());
    EXPECT_EQ(answer->text, c.text);
  }
  // An engine call that still succeeds after three failed bodies shows that none of them left the
  // states locked or broken.
  EXPECT_TRUE(call("engine", parse_json(R"({"cmd":"state","args":{}})").value()).ok());
}

class ManyCommands : public ShellFixture {};

TEST_F(ManyCommands, EngineInvocationsInFlightTogetherAllAnswer) {
  const int calls = 40;
  int answered = 0;
  // All 40 calls are sent before anything is drained. Even ones read the state and odd ones set
  // the year, from 2001 up to 2039, so reads and changes are in flight together.
  for (int i = 0; i < calls; ++i) {
    Json args = i % 2 == 0 ? Json{{"cmd", "state"}, {"args", Json::object()}}
                           : Json{{"cmd", "garage.set"}, {"args", {{"year", 2000 + i}}}};
    dispatch_command(app, "engine", args, [&](CommandReply r) {
      EXPECT_TRUE(r.ok()) << r.text;
      // This is a plain int, so the callbacks have to run on the thread that drains.
      ++answered;
    });
  }
  drain_until([&] { return answered == calls; });
}

// Engine requests take effect and answer in the order the page sent them:
// a read sent right behind a change answers with the change, whether the
// change is one of the Garage's (which keeps its place in the garage file's
// order too) or of the bike. Each round sends a change and two reads at
// once; a round that lets a read pass the change shows which came first.
TEST_F(ManyCommands, AnEngineReadSentAfterAChangeAnswersWithIt) {
  // Each case pairs a change with a read, and says how to get a number from the read's answer and
  // what that number must be after a given round. The second case reads by sending garage.set with
  // no fields, which changes nothing and answers the current year.
  const struct {
    const char* name;
    const char* op;
    std::function<Json(int round)> change;
    Json read;
    // What the read's answer tells of the changes made so far.
    std::function<int(const Json& answer)> seen;
    std::function<int(int round)> expected;
  } cases[] = {
      {"a bike made in the Garage", "garage.local_new",
       [](int round) {
         // Bikes pile up over the rounds, so round 3 must see 4 of them. A read that passed the
         // change would see 3.
         return Json{
             {"make", "Kawasaki"}, {"model", "ZX-10R"}, {"now_ms", 1'700'000'000'000 + round}};
       },
       Json{{"cmd", "garage.remote_list"}, {"args", Json::object()}},
       [](const Json& answer) { return static_cast<int>(answer["bikes"].size()); },
       [](int round) { return round + 1; }},
      {"the bike's year", "garage.set",
       [](int round) {
         // The year differs in each round, so in round 3 a read that came too early would answer
         // 2002 where 2003 is expected.
         return Json{{"year", 2000 + round}};
       },
       Json{{"cmd", "garage.set"}, {"args", Json::object()}},
       [](const Json& answer) { return answer["year"].get<int>(); },
       [](int round) { return 2000 + round; }},
  };
  for (const auto& one : cases) {
    for (int round = 0; round < 10; ++round) {
      SCOPED_TRACE(std::string(one.name) + ", round " + std::to_string(round));
      std::vector<std::string> answered;
      std::vector<CommandReply> reads;
      dispatch_command(app, "engine", Json{{"cmd", one.op}, {"args", one.change(round)}},
                       [&](CommandReply r) {
                         EXPECT_TRUE(r.ok()) << r.text;
                         answered.push_back("the change");
                       });
      for (const char* read : {"the first read", "the second read"}) {
        // The label is captured by value because the loop variable changes before the callback
        // runs. The vectors are captured by reference and live until the drain below is done.
        dispatch_command(app, "engine", one.read, [&, read](CommandReply r) {
          answered.push_back(read);
          reads.push_back(std::move(r));
        });
      }
      // Waiting for all three answers keeps the rounds apart: no read can see the change of a
      // later round, so the expected number can be exact.
      drain_until([&] { return answered.size() == 3; });
      EXPECT_EQ(answered,
                (std::vector<std::string>{"the change", "the first read", "the second read"}));
      // The order of the answers alone is not enough, as a read could answer in its turn with an
      // old state, so the contents of both reads are checked too.
      for (const CommandReply& r : reads) {
        ASSERT_TRUE(r.ok()) << r.text;
        EXPECT_EQ(one.seen(parse_json(r.text).value()), one.expected(round))
            << "a read answered the Engine as it stood before the change sent ahead of it";
      }
    }
  }
}

}  // namespace
}  // namespace gearloom
