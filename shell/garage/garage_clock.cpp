// The Garage's stamps from the desktop's clock.
#include "shell/garage/garage_clock.h"

#include <algorithm>
#include <chrono>
#include <mutex>

#include "shell/tuning/engine_command.h"

namespace gearloom {

namespace {

template <class Unit>
std::int64_t since_1970(Platform& platform) {
  const auto since = std::chrono::duration_cast<Unit>(platform.now().time_since_epoch());
  return since.count() < 0 ? 0 : since.count();
}

}  // namespace

std::int64_t garage_now_ms(Platform& platform) {
  return since_1970<std::chrono::milliseconds>(platform);
}

std::int64_t garage_now_us(Platform& platform) {
  return since_1970<std::chrono::microseconds>(platform);
}

std::int64_t stamp_garage_act(Platform& platform, GarageState& garage) {
  garage.clock_us = std::max(garage_now_us(platform), garage.clock_us + 1);
  return garage.clock_us;
}

std::int64_t stamp_garage_act(AppHandle& app) {
  Engine& engine = app.states.get<Engine>();
  std::lock_guard<std::mutex> hold(engine.lock);
  return stamp_garage_act(app.platform, engine.state.garage);
}

}  // namespace gearloom
