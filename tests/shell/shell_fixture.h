// A command core on the in-memory desktop: the managed states, a small pool
// and a helper that invokes a command and runs the main-thread queue until
// it has answered.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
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

// Runs the desktop's main-thread queue until `done` holds, however long it
// takes: the check's time is bounded by CTest's timeout alone, so a loaded
// machine or a sanitizer build only makes it slower. Every minute it says
// on the error stream what it waits for, so that a check CTest stops names
// its wait.
template <class Done>
void run_main_queue_until(MemoryPlatform& platform, Done done, std::string_view waiting_for) {
  auto next_note = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (!done()) {
    if (!platform.run_queued_tasks()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (std::chrono::steady_clock::now() >= next_note) {
      std::cerr << "still waiting for " << waiting_for << "\n";
      next_note += std::chrono::minutes(1);
    }
  }
}

// Invokes the command and runs the main-thread queue until it answers. A
// command the dispatcher does not handle fails the check and answers so.
inline CommandReply run_command(AppHandle& app, MemoryPlatform& platform, std::string_view name,
                                const Json& args = Json::object()) {
  std::optional<CommandReply> answer;
  const bool handled = dispatch_command(app, name, args, [&](CommandReply r) { answer = r; });
  EXPECT_TRUE(handled) << name;
  if (!handled) return CommandReply::fail(std::string(name) + " was not handled");
  run_main_queue_until(
      platform, [&] { return answer.has_value(); }, "the answer to " + std::string(name));
  return std::move(*answer);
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
    return run_command(app, platform, name, args);
  }

  template <class Done>
  void drain_until(Done done) {
    run_main_queue_until(platform, done, "a command's answer");
  }

  std::filesystem::path folder_;
  MemoryPlatform platform;
  ManagedStates states;
  WorkerPool pool;
  AppHandle app;
  AppContext context;
};

}  // namespace gearloom
