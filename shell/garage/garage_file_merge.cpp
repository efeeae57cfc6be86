// Another program's write merged with the Engine free and taken in under it.
#include "shell/garage/garage_file_merge.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/core/json_span.h"
#include "engine/garage/bike_json.h"
#include "engine/garage/local_garage_merge.h"
#include "engine/ops/local_garage_load.h"
#include "shell/garage/garage_clock.h"
#include "shell/tuning/engine_command.h"

namespace gearloom {
namespace {

constexpr std::string_view kBikes = "bikes";
// The most threads that read another program's server bikes at once.
constexpr std::size_t kMostReadThreads = 8;

// A garage document, or the sentence of a load that cannot take it.
Result<Json> read_document(std::string_view text) {
  Result<Json> document = parse_json(text);
  if (!document) return document;
  if (!is_local_garage_document(document.value())) return make_error(kNotGarageFile);
  return document;
}

// A document with the bytes of its server bikes left out (they are read
// elsewhere), or the whole document. A text that does not read without
// them does not read whole either; it is read whole all the same, so that
// the sentence names the place of the fault in the file itself.
Result<Json> read_without(std::string_view text, std::optional<TextSpan>& bikes) {
  if (bikes) {
    Result<Json> rest = read_document(replace_span(text, *bikes, "[]"));
    if (rest) return rest;
    bikes.reset();
  }
  return read_document(text);
}

// Their server bikes, read in parts on threads of their own when there
// are many: the bytes of the array, cut at its elements, are read part by
// part, each as deep in brackets as it stands in the file, so the parts
// read exactly when the array does and give its elements. None when a part
// does not read (the whole file is then read alone, for the reader's
// sentence) or the bikes are too few to share out.
std::optional<std::vector<Json>> read_bikes_in_parts(std::string_view text, TextSpan bikes) {
  constexpr std::size_t kPartBytes = std::size_t{1} << 20;
  const std::size_t threads =
      std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, kMostReadThreads);
  if (threads < 2 || bikes.end - bikes.begin < 2 * kPartBytes) return std::nullopt;
  const std::vector<TextSpan> runs = split_array(text, bikes, threads);
  if (runs.size() < 2) return std::nullopt;
  std::vector<Result<Json>> parts(runs.size(), make_error(""));
  auto read_part = [&](std::size_t index) {
    const TextSpan run = runs[index];
    std::string part = "[[";
    part.append(text.substr(run.begin, run.end - run.begin));
    part.append("]]");
    parts[index] = parse_json(part);
  };
  std::vector<std::thread> readers;
  for (std::size_t index = 1; index < runs.size(); ++index) readers.emplace_back(read_part, index);
  read_part(0);
  for (std::thread& reader : readers) reader.join();
  std::vector<Json> elements;
  for (Result<Json>& part : parts) {
    if (!part) return std::nullopt;
    for (Json& bike : part.value()[0]) elements.push_back(std::move(bike));
  }
  return elements;
}

// The bikes a document's reader keeps: objects with a text "id".
ServerBikes kept_bikes(std::vector<Json>&& read) {
  std::erase_if(read, [](const Json& bike) { return bike_id_text(bike) == nullptr; });
  return ServerBikes(std::move(read));
}

}  // namespace

Result<MergeSides> read_merge_sides(std::string_view theirs, const GarageFile& file,
                                    const GarageState& mine) {
  MergeSides sides;
  const std::string_view seen = file.last_seen ? std::string_view(*file.last_seen) : "";
  // This program's server bikes are still those of the document it last
  // read or wrote: that document's bikes are these.
  const bool mine_kept = file.seen_bikes && mine.bikes.holds(*file.seen_bikes);
  const ServerBikes seen_bikes = mine_kept ? mine.bikes : ServerBikes();
  std::optional<TextSpan> seen_span =
      file.seen_bikes ? find_outer_member(seen, kBikes) : std::nullopt;
  std::optional<TextSpan> their_span = find_outer_member(theirs, kBikes);
  const bool bikes_alike =
      seen_span && their_span &&
      seen.substr(seen_span->begin, seen_span->end - seen_span->begin) ==
          theirs.substr(their_span->begin, their_span->end - their_span->begin);
  std::optional<ServerBikes> their_bikes;
  if (bikes_alike) {
    their_bikes = seen_bikes;
  } else if (their_span) {
    if (std::optional<std::vector<Json>> read = read_bikes_in_parts(theirs, *their_span)) {
      their_bikes = kept_bikes(std::move(*read));
    }
  }
  if (!their_bikes) their_span.reset();
  Result<Json> their_document = read_without(theirs, their_span);
  if (!their_document) return std::move(their_document).take_error();
  if (!their_span) their_bikes.reset();  // read whole after all
  sides.line = document_line(their_document.value());
  sides.anew = !seen.empty() && sides.line != file.line;
  sides.dropped =
      read_local_garage(sides.theirs, std::move(their_document).value(), std::move(their_bikes));
  if (sides.anew) return sides;  // no base: both sides changed all they hold
  sides.changed.mine = !mine_kept;
  sides.changed.theirs = !bikes_alike && !(mine_kept && sides.theirs.bikes == seen_bikes);
  if (!seen.empty()) {
    Result<Json> base = read_without(seen, seen_span);
    if (base) {
      read_local_garage(sides.base, std::move(base).value(),
                        seen_span ? std::optional(seen_bikes) : std::nullopt);
    }
  }
  return sides;
}

Result<MergedWrite> take_in_merged(AppHandle& app, GarageFile& file, std::string_view theirs) {
  Engine& engine = app.states.get<Engine>();
  GarageState before;
  {
    std::lock_guard<std::mutex> hold(engine.lock);
    stamp_garage_act(app, engine.state.garage);  // the merge's act
    before = engine.state.garage;
  }
  Result<MergeSides> sides = read_merge_sides(theirs, file, before);
  if (!sides) return std::move(sides).take_error();
  MergedWrite out;
  out.dropped = std::move(sides.value().dropped);
  out.line = std::move(sides.value().line);
  const bool anew = sides.value().anew;
  GarageState merged = merge_local_garage(std::move(sides.value().base), before,
                                          std::move(sides.value().theirs), sides.value().changed);
  check_merged_garage(merged, before, out.dropped);
  if (file.before_take_in) file.before_take_in();
  EngineReply taken = run_engine_command_locked(
      engine, "garage_local_save", Json(), [&](EngineState& state, std::string_view, const Json&) {
        if (!same_local_garage(state.garage, before)) {
          // A server's answer was taken in since the copy: what it changed
          // is this program's change, merged onto the result as such.
          const ServerBikesChanged changed{!state.garage.bikes.holds(before.bikes.identity()),
                                           !merged.bikes.holds(before.bikes.identity())};
          merged = merge_local_garage(std::move(before), state.garage, std::move(merged), changed);
          check_merged_garage(merged, state.garage, out.dropped);
        }
        take_merged_garage(state, std::move(merged));
        if (anew) state.garage.file_note = kFileWrittenAnew;
        out.snapshot = snapshot_local_garage(file, state);
        return EngineReply::of(nullptr);
      });
  if (taken.kind == EngineReply::Kind::error) return make_error(taken.error);
  release_on_pool(app, std::move(before));
  return out;
}

void release_on_pool(AppHandle& app, GarageState&& garage) {
  auto held = std::make_shared<GarageState>(std::move(garage));
  app.pool.submit([held = std::move(held)]() mutable { held.reset(); });
}

}  // namespace gearloom
