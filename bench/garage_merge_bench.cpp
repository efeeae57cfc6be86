// The merge of another program's Garage into this one's, field by field,
// where both programs changed every bike: 20 bikes made here of about
// 200 KB each (a dyno sheet of 6,000 points) and 200 server bikes with an
// edit list of 25 fields each. This program renamed every bike and changed
// the first field of every list; the other program set every bike's redline
// and bore and added a field to every list. Beside the reference measured
// in the same run: the copies of the base and of the other program's Garage
// that the merge is handed (a save reads both from their files).
// The same where the other program synced every bike made here and this
// one renamed each: this program's changes become edits of the server's
// copies, told from the base field by field.
// Aim: each merge within 3x the copies.
#include <benchmark/benchmark.h>

#include <string>
#include <utility>
#include <vector>

#include "bench/garage_fixtures.h"
#include "engine/core/fmt.h"
#include "engine/garage/garage.h"
#include "engine/garage/local_garage_merge.h"

namespace gearloom::bench {
namespace {

constexpr int kBikesHere = 20;
constexpr int kServerBikes = 200;
constexpr int kFieldsPerList = 25;

Json bike_made_here(int index) { return dyno_bike_made_here(index, 6000); }

struct Sides {
  GarageState base;
  GarageState mine;
  GarageState theirs;
  GarageState synced;  // theirs, having carried every bike made here to the server
};

const Sides& sides() {
  static const Sides made = [] {
    Sides sides;
    GarageState& base = sides.base;
    base.account = "id:101";
    base.account_name = "Rider A";
    for (int i = 0; i < kBikesHere; ++i) base.local.push_back(bike_made_here(i));
    for (int b = 0; b < kServerBikes; ++b) {
      std::vector<Edit>& list = base.pending["bike-" + fmt_int(b)];
      for (int f = 0; f < kFieldsPerList; ++f) {
        list.push_back({"ravolt", "engine.field" + fmt_int(f), 10 + f});
      }
    }
    sides.mine = base;
    sides.theirs = base;
    for (Json& bike : sides.mine.local) bike["name"] = "Renamed here";
    for (auto& [id, list] : sides.mine.pending) list.front().value = 99;
    for (Json& bike : sides.theirs.local) {
      bike["redline"] = 14000;
      bike["ext"]["ravolt"]["engine"]["boreMm"] = 82;
    }
    for (auto& [id, list] : sides.theirs.pending) list.push_back({"bike", "redline", 14000});
    sides.synced = base;
    sides.synced.bikes = std::move(sides.synced.local);
    sides.synced.local.clear();
    sides.synced.pulled = true;
    return sides;
  }();
  return made;
}

void BM_GarageMergeCopies(benchmark::State& bench) {
  const Sides& given = sides();
  for (auto _ : bench) {
    GarageState base = given.base;
    GarageState theirs = given.theirs;
    benchmark::DoNotOptimize(base);
    benchmark::DoNotOptimize(theirs);
  }
}
BENCHMARK(BM_GarageMergeCopies)->Unit(benchmark::kMillisecond);

void BM_GarageMergeEveryBikeChangedOnBothSides(benchmark::State& bench) {
  const Sides& given = sides();
  for (auto _ : bench) {
    GarageState merged = merge_local_garage(given.base, given.mine, given.theirs);
    benchmark::DoNotOptimize(merged);
  }
}
BENCHMARK(BM_GarageMergeEveryBikeChangedOnBothSides)->Unit(benchmark::kMillisecond);

void BM_GarageMergeBikesMadeHereSyncedThere(benchmark::State& bench) {
  const Sides& given = sides();
  for (auto _ : bench) {
    GarageState merged = merge_local_garage(given.base, given.mine, given.synced);
    benchmark::DoNotOptimize(merged);
  }
}
BENCHMARK(BM_GarageMergeBikesMadeHereSyncedThere)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace gearloom::bench
