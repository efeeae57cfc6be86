// The window's injected invoke over the "ipc" scheme, run in JavaScriptCore
// against a stand-in fetch: one POST of the invocation's text per call, the
// envelope turned into a value or a plain rejection, and a request that
// fails rejected with one sentence and never sent again.
#include <gtest/gtest.h>
#include <jsc/jsc.h>

#include <string>

#include "shell/invoke/page_scripts.h"

namespace gearloom {
namespace {

// `window` with a fetch that records its calls (window.calls) and answers
// as window.answer says: "reject", a status, or a body with status 200.
constexpr const char* kStandIn = R"js(
  var window = globalThis;
  window.top = window;
  window.calls = [];
  window.answer = {body: '{"ok":true,"value":{"samples":3}}'};
  window.fetch = function (uri, init) {
    window.calls.push({uri: uri, method: init.method, body: init.body, self: this === window});
    var answer = window.answer;
    if (answer.reject) return Promise.reject(new TypeError(answer.reject));
    var status = answer.status || 200;
    return Promise.resolve({ok: status === 200, status: status,
                            text: function () { return Promise.resolve(answer.body); }});
  };
)js";

class IpcPost : public ::testing::Test {
 protected:
  void SetUp() override {
    context_ = jsc_context_new();
    run(kStandIn);
    run(shell_api_script(InvokeKey{"00112233445566778899aabbccddeeff"},
                         window_post_function(true)));
  }
  void TearDown() override { g_object_unref(context_); }

  std::string run(const std::string& code) {
    JSCValue* value = jsc_context_evaluate(context_, code.c_str(), -1);
    JSCException* exception = jsc_context_get_exception(context_);
    EXPECT_EQ(exception, nullptr) << jsc_exception_get_message(exception);
    char* text = jsc_value_to_string(value);
    std::string out = text != nullptr ? text : "";
    g_free(text);
    g_object_unref(value);
    return out;
  }

  // Invokes `cmd` with `args` (JavaScript) under `answer`; how it settled.
  std::string settle(const std::string& answer, const std::string& cmd, const std::string& args) {
    run("window.answer = " + answer +
        "; window.settled = 'pending';"
        "__GEARLOOM_SHELL__.core.invoke('" +
        cmd + "', " + args +
        ").then("
        "function (v) { window.settled = 'value ' + JSON.stringify(v); },"
        "function (e) { window.settled = typeof e + ' ' + e; });");
    // The promise jobs run when the outermost evaluation returns.
    return run("window.settled");
  }

  JSCContext* context_ = nullptr;
};

TEST_F(IpcPost, PostsTheTextOnceAndAnswersTheEnvelope) {
  EXPECT_EQ(settle("{body: '{\"ok\":true,\"value\":{\"samples\":3}}'}", "engine",
                   "{cmd: 'log.import', args: {text: 'Zündung ✓ 😀\\n'}}"),
            "value {\"samples\":3}");
  EXPECT_EQ(run("JSON.stringify(window.calls)"),
            R"([{"uri":"ipc://localhost/invoke","method":"POST","body":)"
            R"("{\"key\":\"00112233445566778899aabbccddeeff\",\"cmd\":\"engine\",)"
            R"(\"args\":{\"cmd\":\"log.import\",\"args\":{\"text\":\"Zündung ✓ 😀\\n\"}}}",)"
            R"("self":true}])");
  EXPECT_EQ(settle("{body: '{\"error\":\"Unknown command \\'nope\\'\",\"ok\":false}'}", "engine",
                   "{cmd: 'nope'}"),
            "string Unknown command 'nope'");
  EXPECT_EQ(settle("{body: 'not json'}", "engine", "{}"),
            "string Gearloom sent an unreadable answer to engine");
}

TEST_F(IpcPost, AFailedRequestRejectsWithOneSentenceAndIsNeverSentAgain) {
  struct Case {
    const char* answer;
    const char* settled;
  };
  const Case cases[] = {
      {"{reject: 'Load failed'}",
       "string Gearloom could not carry engine to the shell: Load failed"},
      {"{status: 500, body: '{\"ok\":true,\"value\":1}'}",
       "string Gearloom could not carry engine to the shell: it answered 500"},
  };
  for (const Case& c : cases) {
    run("window.calls = [];");
    EXPECT_EQ(settle(c.answer, "engine", "{cmd: 'log.import'}"), c.settled) << c.answer;
    EXPECT_EQ(run("String(window.calls.length)"), "1") << c.answer;
  }
}

TEST_F(IpcPost, ThePagesLaterFetchIsNotTheOneUsed) {
  run("window.fetch = function () { throw new Error('the page replaced fetch'); };");
  EXPECT_EQ(settle("{body: '{\"ok\":true,\"value\":null}'}", "engine", "{}"), "value null");
}

}  // namespace
}  // namespace gearloom
