// Handing out turns and starting each body when its turn comes.
#include "shell/command/command_lane.h"

#include <utility>

namespace gearloom {

// Numbers turns upward in an ordered map, so its first entry is the earliest turn still present.
// Kept starts run after the lock is released, because a start may call back into the lane and the
// mutex is not recursive.
CommandLane::Turn CommandLane::enter() {
  std::lock_guard<std::mutex> hold(lock_);
  const Turn turn = next_++;
  places_.emplace(turn, Place{});
  return turn;
}

void CommandLane::when_turn(Turn turn, std::function<void()> start) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    auto place = places_.find(turn);
    if (place == places_.end() || place->second.started) return;
    if (place != places_.begin()) {
      place->second.start = std::move(start);
      return;
    }
    place->second.started = true;
  }
  start();
}

void CommandLane::leave(Turn turn) {
  std::function<void()> start;
  {
    std::lock_guard<std::mutex> hold(lock_);
    places_.erase(turn);
    if (places_.empty()) return;
    Place& first = places_.begin()->second;
    // A later turn may leave while the first still runs; `started` prevents a second start.
    if (first.started || !first.start) return;
    first.started = true;
    start = std::move(first.start);
  }
  start();
}

}  // namespace gearloom
