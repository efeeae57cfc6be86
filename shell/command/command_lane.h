// The order of commands that must take effect in the order they were sent
// although they run on workers: each takes its turn on the thread that
// receives it (the main thread, at dispatch), and its body starts only once
// every earlier turn has left. Nothing waits for a turn: a body whose turn
// has not come is kept and started by the command that leaves before it, so
// neither the main thread nor a worker blocks on the order.
//
// A command that learns only on its worker whether it needs its place (an
// engine operation, whose name is in its arguments) holds the place until
// then; the commands behind it wait that long, and no longer.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>

namespace gearloom {

class CommandLane {
 public:
  using Turn = std::uint64_t;

  // A place behind every command that has entered and not left.
  Turn enter();

  // Runs `start` now when every earlier turn has left, else keeps it for the
  // leave that makes this turn the first. Once per turn.
  void when_turn(Turn turn, std::function<void()> start);

  // The command of `turn` is done (or needs no place after all); the next
  // turn's kept start, if any, runs on the calling thread.
  void leave(Turn turn);

 private:
  struct Place {
    std::function<void()> start;  // kept until its turn comes
    bool started = false;
  };
  std::mutex lock_;
  Turn next_ = 1;
  std::map<Turn, Place> places_;  // the turns that have not left, in order
};

}  // namespace gearloom
