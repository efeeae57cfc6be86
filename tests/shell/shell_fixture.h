// A command core on the in-memory desktop: the managed states, a small pool
// and a helper that invokes a command and runs the main-thread queue until
// it has answered.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include <unistd.h>

#include "shell/context/app_context.h"
#include "shell/invoke/app_states.h"
#include "shell/invoke/commands.h"
#include "shell/platform/app.h"
#include "shell/platform/memory_platform.h"

namespace gearloom {

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

inline std::filesystem::path make_test_folder(const std::string& name) {
  std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                 ("gearloom-test-" + name + "-" + std::to_string(::getpid()));
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  return folder;
}

class ShellFixture : public ::testing::Test {
 protected:
  ShellFixture()
      : folder_(make_test_folder(::testing::UnitTest::GetInstance()->current_test_info()->name())),
        platform(folder_ / "com.ventrisk.corvantis.gearloom"),
        pool(4),
        app{platform, states, pool},
        context(build_app_context(embedded_assets())) {
    register_managed_states(states);
  }
  ~ShellFixture() override {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  // Runs the main-thread queue until the command has answered.
  CommandReply call(std::string_view name, const Json& args = Json::object()) {
    std::optional<CommandReply> answer;
    bool handled = dispatch_command(app, name, args, [&](CommandReply r) { answer = r; });
    EXPECT_TRUE(handled) << name;
    if (!handled) return CommandReply::fail("not handled");
    drain_until([&] { return answer.has_value(); });
    return *answer;
  }

  template <class Done>
  void drain_until(Done done) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done() && std::chrono::steady_clock::now() < deadline) {
      if (!platform.run_queued_tasks()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(done()) << "no answer within 30 s";
  }

  std::filesystem::path folder_;
  MemoryPlatform platform;
  ManagedStates states;
  WorkerPool pool;
  AppHandle app;
  AppContext context;
};

}  // namespace gearloom
