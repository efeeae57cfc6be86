// The Garage's readers of outside input on one JSON document: the server
// garage response taken into a fresh Garage, each of its bikes read as a
// Garage bike, as a new-bike form and edited by the document's "edits", its
// "pending" field edits laid over the first bike in the merged list, and the
// gearing check of each bike against the document's "measured" numbers.
// Duplicate members anywhere become discarded values, as the request reader
// makes them. The promises checked: nothing throws; a kept bike is an object
// with a text id that is not deleted; a refused response changes nothing;
// the local garage document of a response taken in takes at most 4.5 times
// the response's bytes (room the garage file keeps for it) besides its own
// members; a
// bike's "missing" names exactly its absent figures; a checked gearing has
// one row per gear and finite residuals only where a scale exists; an edit
// never moves a stamp back; taken as a push's read, a document of the
// schema without a usable bike list settles and sends nothing. The Garage a
// response left, with the document's own bikes made here added under
// whatever ids it gives them (its "local" to the held account's, each
// "waiting" entry's "local" to that account's), is written as the local
// garage document and read back: every server bike stays whatever its id,
// and a bike made here stays only under a local bike id, the others
// counted and said in words (bikes_made_here.h).
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/json.h"
#include "engine/garage/bike_body.h"
#include "engine/garage/bike_edits.h"
#include "engine/garage/bike_json.h"
#include "engine/garage/bike_read.h"
#include "engine/garage/edit_json.h"
#include "engine/garage/garage_list.h"
#include "engine/garage/garage_response.h"
#include "engine/garage/gear_check.h"
#include "engine/garage/local_garage.h"
#include "engine/garage/local_push.h"
#include "engine/garage/new_bike.h"
#include "engine/garage/pending_edits.h"
#include "engine/models/field_merge.h"
#include "tests/fuzz/bikes_made_here.h"
#include "tests/fuzz/fuzz_support.h"

using namespace gearloom;

namespace {

constexpr std::int64_t kNow = 1'700'000'000'000;
constexpr std::size_t kMostMeasured = 16;

bool listed_missing(const GarageBike& bike, const char* name) {
  for (const std::string& missing : bike.missing) {
    if (missing == name) return true;
  }
  return false;
}

void check_reading(const Json& record) {
  const GarageBike bike = read_garage_bike(record);
  fuzz::require(listed_missing(bike, "primary") == !bike.primary, "missing primary disagrees");
  fuzz::require(listed_missing(bike, "gears") == bike.gears.empty(), "missing gears disagrees");
  fuzz::require(listed_missing(bike, "tire") == !bike.tire_circ_mm, "missing tire disagrees");
  fuzz::require(listed_missing(bike, "octane") == !bike.octane, "missing octane disagrees");
  fuzz::require(bike.tire_circ_mm.has_value() == bike.tire_circ_source.has_value(),
                "a circumference without its source");
  for (const double gear : bike.gears) fuzz::require(gear > 0, "a gear ratio of 0 or less");
  (void)write_json(write_garage_bike(bike));
}

std::vector<double> measured_of(const Json& document) {
  std::vector<double> measured;
  const Json* list = find_member(document, "measured");
  if (list == nullptr || !list->is_array()) return measured;
  for (const Json& value : *list) {
    if (value.is_number() && measured.size() < kMostMeasured) {
      measured.push_back(value.get<double>());
    }
  }
  return measured;
}

void check_gearing(const Json& record, const std::vector<double>& measured) {
  const GarageBike bike = read_garage_bike(record);
  const Result<GearCheck> check = check_log_gearing(bike, measured);
  if (!check) return;
  fuzz::require(check.value().rows.size() == bike.gears.size(), "a gear check lost a gear");
  for (const GearCheckRow& row : check.value().rows) {
    fuzz::require(row.measured.has_value() == row.residual_pct.has_value(),
                  "a measured gear without its residual");
  }
  (void)write_json(write_gear_check(check.value()));
}

void check_edits(const Json& record, const Result<BikeEdits>& edits) {
  if (!edits) return;
  const Result<Json> body = apply_bike_edits(record, edits.value(), kNow);
  if (!body) return;
  const Json& edited = body.value()["bikes"][0];
  const std::optional<std::int64_t> old = read_change_stamp(find_member(record, "updatedAt"));
  const std::optional<std::int64_t> stamp = read_change_stamp(find_member(edited, "updatedAt"));
  fuzz::require(stamp && *stamp >= kNow && (!old || *stamp >= *old), "an edit moved a stamp back");
  fuzz::require(!edited.contains("deleted"), "an edited bike kept its deleted mark");
}

void check_new_bike(const Json& value) {
  const Result<NewBike> bike = read_new_bike(value);
  if (!bike) return;
  const Result<Json> body = check_bike_body(bike.value(), "gl-0-0", kNow);
  if (!body) return;
  const GarageBike read = read_garage_bike(body.value()["bikes"][0]);
  fuzz::require(read.gears == bike.value().gears, "a new bike's gears changed on the way");
}

// Whether the list holds an edit of the field to the value.
bool holds_edit(const std::vector<Edit>* edits, const char* key, const Json& value) {
  if (edits == nullptr) return false;
  for (const Edit& edit : *edits) {
    if (edit.key == key && edit.value == value) return true;
  }
  return false;
}

// The bikes made here of check_ingest, under local bike ids as this program
// gives them.
constexpr const char* kL1 = "gl-loyw3v28-l1";
constexpr const char* kL2 = "gl-loyw3v28-l2";
constexpr const char* kL3 = "gl-loyw3v28-l3";
constexpr const char* kL4 = "gl-loyw3v28-l4";
constexpr const char* kL5 = "gl-loyw3v28-l5";

// The Garage written as the local garage document and read back as a load
// reads it, after the document's bikes made here (taken from `as_read`, the
// document as the file's reader parses it) join it: the held account's from
// its "local", each waiting account's from the entry's "local".
void check_read_back(GarageState garage, const Result<Json>& as_read) {
  garage.account = "id:101";
  garage.account_name = "Rider A";
  if (as_read) {
    const Json* local = find_member(as_read.value(), "local");
    if (local != nullptr && local->is_array()) {
      for (const Json& bike : *local) garage.local.push_back(bike);
    }
    const Json* waiting = find_member(as_read.value(), "waiting");
    if (waiting != nullptr && waiting->is_object()) {
      for (auto it = waiting->begin(); it != waiting->end(); ++it) {
        const Json* theirs = find_member(it.value(), "local");
        if (theirs == nullptr || !theirs->is_array()) continue;
        std::vector<Json>& bikes = garage.waiting[it.key()].local;
        bikes.insert(bikes.end(), theirs->begin(), theirs->end());
      }
    }
  }
  Result<Json> document = parse_json(write_local_garage_text(garage));
  fuzz::require(document.ok(), "a written garage document does not parse");
  const fuzz::BikesMadeHere expected = fuzz::expected_bikes_made_here(document.value());
  GarageState read;
  const DroppedEdits dropped = take_local_garage(read, std::move(document).value());
  fuzz::require(read.bikes.size() == garage.bikes.size(),
                "a server bike was lost on reading the garage file back");
  fuzz::check_bikes_made_here(expected, read, dropped);
}

void check_ingest(const Json& document, std::size_t size, const Result<Json>& as_read) {
  GarageState garage;
  // Writes carried l1, l2, l3 and l5: l1 renamed here since, l2 as sent, l3
  // removed here (its removal pending), l5 carried by another program too,
  // whose file a merge took in (the bike left this PC's bikes, its record
  // stayed, no removal); no write carried l4.
  garage.local = {{{"id", kL1}, {"name", "renamed"}}, {{"id", kL2}}, {{"id", kL4}}};
  garage.sending[kL1] = SendingBike{0, {{"id", kL1}, {"name", "sent"}}};
  garage.sending[kL2] = SendingBike{0, {{"id", kL2}}};
  garage.sending[kL3] = SendingBike{0, {{"id", kL3}}};
  garage.sending[kL5] = SendingBike{0, {{"id", kL5}}};
  garage.pending[kL3] = {removal_edit()};
  garage.picked = kL1;
  const Result<Json> view = ingest_garage_response(garage, document);
  if (!view) {
    fuzz::require(garage.bikes.empty() && !garage.pulled && garage.local.size() == 3 &&
                      garage.pending.size() == 1 && garage.sending.size() == 4,
                  "a refused response changed the Garage");
    return;
  }
  fuzz::require(garage.sending.empty(), "an answer left a record no write carries");
  auto held = [&garage](const char* id) {
    for (const Json& bike : garage.bikes) {
      if (*bike_id_text(bike) == id) return true;
    }
    return false;
  };
  auto pending_of = [&garage](const char* id) {
    const auto found = garage.pending.find(id);
    return found == garage.pending.end() ? nullptr : &found->second;
  };
  fuzz::require(!held(kL1) || holds_edit(pending_of(kL1), "name", "renamed"),
                "a rename made here was lost to the server's copy");
  fuzz::require(!held(kL3) || holds_edit(pending_of(kL3), "deleted", true),
                "a removal made here was lost to the server's copy");
  fuzz::require(!holds_edit(pending_of(kL5), "deleted", true),
                "a record whose bike another program carried became a removal");
  for (const Json& bike : garage.local) {
    fuzz::require(!held(bike_id_text(bike)->c_str()), "a bike the server holds stayed here");
  }
  for (const Json& bike : garage.bikes) {
    fuzz::require(bike_id_text(bike) != nullptr, "a kept bike has no text id");
    const Json* deleted = find_member(bike, "deleted");
    fuzz::require(deleted == nullptr || !deleted->is_boolean() || !deleted->get<bool>(),
                  "a deleted bike was kept");
  }
  // The document's own members, the local bikes and the edits of the
  // changes made here take about 250 bytes.
  fuzz::require(write_local_garage_text(garage).size() <= size * 9 / 2 + 384,
                "a response takes more than 4.5 times its bytes in the garage file");
  check_read_back(garage, as_read);
  if (!garage.bikes.empty()) {
    const Json* pending = find_member(document, "pending");
    if (pending != nullptr) {
      if (Result<std::vector<Edit>> edits = read_edits(*pending)) {
        garage.pending[*bike_id_text(garage.bikes.front())] = std::move(edits).value();
      }
    }
  }
  const Json list = list_garage_bikes(garage);
  fuzz::require(list["bikes"].size() == merged_garage_bikes(garage).size(),
                "the list view and the merged list differ");
  (void)write_json(list);
}

// The document as the read of a push with edits of two server bikes
// waiting: only a read that lists the bikes readably settles anything; on
// any other read of the schema the push sends nothing and every edit stays.
void check_push_read(const Json& document) {
  GarageState garage;
  garage.bikes = std::vector<Json>{{{"id", "s1"}}, {{"id", "s2"}}};
  garage.pending["s1"] = {{"bike", "name", "One"}};
  garage.pending["s2"] = {{"bike", "redline", 14000}};
  int writes = 0;
  const Result<Json> pushed = push_local_bikes(
      garage, kNow, [&document]() -> Result<Json> { return document; },
      [&writes, &document](const Json&) -> Result<Json> {
        ++writes;
        return document;
      });
  if (is_garage_response(document) && !lists_bikes_readably(document)) {
    fuzz::require(!pushed && pushed.error() == "Unexpected garage response",
                  "a read without a usable bike list was taken");
    fuzz::require(writes == 0 && garage.pending.size() == 2, "a broken read settled an edit");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::input_text(data, size);
  const Result<Json> document = parse_json_marking_duplicates(text, 1);
  if (!document) return 0;
  const Json& doc = document.value();
  check_ingest(doc, size, parse_json(text));
  check_push_read(doc);
  const Json* edits_value = find_member(doc, "edits");
  const Result<BikeEdits> edits = read_bike_edits(edits_value != nullptr ? *edits_value : doc);
  const std::vector<double> measured = measured_of(doc);
  const Json* bikes = find_member(doc, "bikes");
  std::vector<const Json*> records = {&doc};
  if (bikes != nullptr && bikes->is_array()) {
    for (const Json& bike : *bikes) records.push_back(&bike);
  }
  for (const Json* record : records) {
    check_reading(*record);
    check_gearing(*record, measured);
    check_edits(*record, edits);
    check_new_bike(*record);
  }
  return 0;
}
