// The Garage's stamps from the desktop's clock and the acts seen.
#include "shell/garage/garage_clock.h"

#include <chrono>
#include <mutex>

#include "engine/garage/act_stamp.h"
#include "shell/garage/garage_file.h"
#include "shell/tuning/engine_command.h"

namespace gearloom {

namespace {

// The cast drops the fraction: 1,999 µs gives 1 in milliseconds.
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

std::int64_t stamp_garage_act(AppHandle& app, GarageState& garage) {
  // Must come before the next line, so that the new stamp also follows acts found in the file.
  see_stamp(garage, app.states.get<GarageFile>().file_stamp.load());
  // Stored back, so two acts within one microsecond still differ: with 500 held and the clock at
  // 480, the stamp is 501.
  garage.clock_us = next_act_stamp(garage_now_us(app.platform), garage.clock_us);
  return garage.clock_us;
}

std::int64_t stamp_garage_act(AppHandle& app) {
  Engine& engine = app.states.get<Engine>();
  // The mutex is not recursive: a caller already holding it must use the overload above.
  std::lock_guard<std::mutex> hold(engine.lock);
  return stamp_garage_act(app, engine.state.garage);
}

}  // namespace gearloom
