// The application handle: what every command body reaches the desktop and
// the managed states through.
#pragma once

#include <memory>

#include "net/server_settings.h"
#include "shell/platform/managed_states.h"
#include "shell/platform/platform.h"
#include "shell/platform/worker_pool.h"

namespace gearloom {

// The most requests that wait on the servers at once; more queue.
inline constexpr std::size_t kNetworkWorkers = 48;

struct AppHandle {
  Platform& platform;
  ManagedStates& states;
  WorkerPool& pool;
  // The maker's servers; the program keeps the built-in bases, the test
  // host and the tests point them at fake servers.
  ServerSettings server{};
  // Workers that wait on the servers, apart from `pool`, so that requests
  // in flight never hold up engine work.
  std::shared_ptr<WorkerPool> network = std::make_shared<WorkerPool>(kNetworkWorkers);
};

}  // namespace gearloom
