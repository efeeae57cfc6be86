// The Garage commands' server bodies.
#include "shell/garage/garage_server.h"

#include <unistd.h>

#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/garage/bike_body.h"
#include "engine/garage/bike_edits.h"
#include "engine/garage/bike_json.h"
#include "engine/garage/bike_view.h"
#include "engine/garage/create_key.h"
#include "engine/garage/direct_edit.h"
#include "engine/garage/garage_account.h"
#include "engine/garage/garage_list.h"
#include "engine/garage/garage_response.h"
#include "engine/garage/local_id.h"
#include "engine/garage/local_push.h"
#include "engine/garage/new_bike.h"
#include "engine/ops/garage_pick.h"
#include "net/server_calls.h"
#include "shell/account/account_identity.h"
#include "shell/account/auth_state.h"
#include "shell/account/session_renewal.h"
#include "shell/garage/garage_file.h"
#include "shell/garage/garage_file_stamps.h"
#include "shell/garage/garage_server_lock.h"
#include "shell/garage/signed_in_garage.h"
#include "shell/tuning/engine_command.h"

namespace gearloom {

namespace {

// The account a body works for: the one signed in when it starts. Its
// requests go out only with that account's session, and its answers are
// taken only into that account's Garage.
using Working = std::optional<AccountIdentity>;

Working working_account(AppHandle& app) { return signed_in_account(app.states.get<Auth>()); }

Result<Json> fetch_signed_in(AppHandle& app, const Working& who) {
  if (!who) return make_error("signed_out");
  return call_with_renewal(
      app.states.get<Auth>(), app.platform, app.server,
      [](ServerClient& client, const std::string& access) {
        return fetch_remote_garage(client, access);
      },
      who->key);
}

Result<Json> put_signed_in(AppHandle& app, const Working& who, const Json& body) {
  if (!who) return make_error("signed_out");
  return call_with_renewal(
      app.states.get<Auth>(), app.platform, app.server,
      [&body](ServerClient& client, const std::string& access) {
        return put_remote_garage(client, access, body);
      },
      who->key);
}

// Holding the Engine lock: the Garage of the account signed in now
// (signed_in_garage.h), before anything in it is read or changed, and the
// stamp of what this step changes in it.
void claim_for_signed_in(AppHandle& app, GarageState& garage) {
  claim_signed_in_garage(app.states.get<Auth>(), garage);  // Engine, then Auth
  stamp_garage_act(app, garage);
}

// Before the account's answer is taken in, holding the Engine lock: the
// Garage is claimed for the account signed in now; when that leaves it
// another account's (the rider signed in as someone else meanwhile, or
// signed out of a Garage that was nobody's), the answer is not taken in
// and the error is "signed_out", so that the Garage held keeps its own.
// Else the answer's account claims it (the bikes made while nobody was
// signed in go to it); an answer the intake refuses changes nothing here.
std::optional<std::string> claim_for(AppHandle& app, GarageState& garage, const Working& who,
                                     const Json& answer) {
  claim_for_signed_in(app, garage);
  if (!holds_account(garage, who->key)) return "signed_out";
  if (is_garage_response(answer)) claim_garage(garage, who->key, who->name);
  return std::nullopt;
}

// Before the account's answer is taken in: when it holds a bike made here
// that no record of a write here covers, another program carried that bike
// to the server, and its write of the garage file, which came before its
// request, tells what it sent (its record) or what its answer made of the
// bike. That write is taken in first (take_in_garage_file), so the answer
// never takes a change made here, or there, for the server's. A file that
// cannot be taken in now leaves the answer to tell the changes from the
// server's copy (garage_response.h).
void take_in_file_for(AppHandle& app, const Working& who, const Json& answer) {
  if (!who) return;
  bool needed = false;
  {
    Engine& engine = app.states.get<Engine>();
    std::lock_guard<std::mutex> hold(engine.lock);
    claim_for_signed_in(app, engine.state.garage);
    needed = holds_account(engine.state.garage, who->key) &&
             holds_unrecorded_bikes_made_here(engine.state.garage, answer);
  }
  if (needed) (void)take_in_garage_file(app);
}

// The first server bike (not one made on this PC) whose "id" is the text.
const Json* find_server_bike(const GarageState& garage, const std::string& id) {
  for (const Json& bike : garage.bikes) {
    const std::string* bike_id = bike_id_text(bike);
    if (bike_id != nullptr && *bike_id == id) return &bike;
  }
  return nullptr;
}

// Takes the server's answer in, dropping the list view; its error or none.
std::optional<std::string> ingest(GarageState& garage, const Json& answer) {
  Result<Json> list = ingest_garage_response(garage, answer);
  if (!list) return list.error();
  return std::nullopt;
}

// The Garage as it now stands, numbered in the order of the Garage's
// states; taken holding the Engine lock (its document is written after).
GarageSnapshot number_garage(AppHandle& app, const EngineState& state) {
  return snapshot_local_garage(app.states.get<GarageFile>(), state);
}

// The answer of a command whose garage file could not be written: what
// the server now holds stays the answer, and the file's failure is said
// beside it, in "file_error" or on a line of its own after the error.
Result<Json> with_file_failure(Result<Json> answer, const std::string& why) {
  const std::string sentence = kFileNotWritten + why;
  if (!answer) return make_error(answer.error() + "\n" + sentence);
  if (answer.value().is_object()) answer.value()["file_error"] = sentence;
  return answer;
}

// Writes the Garage's document, if any, once the Engine lock is released,
// and answers the command's answer, saying when the file could not be
// written. The Garage keeps what the file lacks, so the next save that
// works writes it.
Result<Json> save_and_answer(AppHandle& app, std::optional<GarageSnapshot>& document,
                             Result<Json> answer) {
  if (!document) return answer;
  Result<std::string> saved = save_local_garage_file(app, std::move(*document));
  document.reset();
  if (saved) return answer;
  return with_file_failure(std::move(answer), saved.error());
}

// The answer of a write that did not go out because the garage file could
// not first record what it sends ("written"), or could not first take in
// what another program wrote there ("brought up to date").
std::string nothing_sent(const std::string& why, const char* could_not = "written") {
  return std::string(
             "Nothing was sent to your Corvantis Garage, because this PC's Garage file "
             "could not be ") +
         could_not + " first: " + why;
}

// The turn of this data folder's server writes of a Garage, before a
// command's first request, and the garage file taken in once it is had:
// what another program wrote there (an earlier command's answer, which may
// have settled a change this program still holds) is in the Garage before
// this one reads the server, whether or not that command still held the
// turn. A file that cannot be taken in sends nothing.
Result<FileLock> take_turn(AppHandle& app) {
  Result<FileLock> turn = take_server_write_turn(app);
  if (!turn) return turn;
  Result<std::string> taken = bring_garage_file_in(app);
  if (!taken) return make_error(nothing_sent(taken.error(), "brought up to date"));
  return turn;
}

// Picks the new bike the server now holds.
Result<Json> pick_created(EngineState& state, const std::string& id) {
  if (find_server_bike(state.garage, id) == nullptr) {
    return make_error("The Garage didn't keep the new bike");
  }
  Result<Json> mapping = pick_garage_bike(state, id);
  if (!mapping) return mapping;
  return Json{{"created", id},
              {"garage", list_garage_bikes(state.garage)},
              {"mapping", std::move(mapping).value()}};
}

// The create's answer with the note of what its look-up dropped.
Result<Json> with_note(Result<Json> answer, const std::optional<std::string>& note) {
  if (answer && note) answer.value()["note"] = *note;
  return answer;
}

// An answer to the create sent under `id` is in, taken into the Garage of
// the account that made it: the create is settled, whether the server kept
// the bike or not.
void settle_create(GarageState& garage, const std::string& key, const std::string& id) {
  const auto it = garage.unsettled_creates.find(key);
  if (it == garage.unsettled_creates.end()) return;
  std::erase(it->second, id);
  if (it->second.empty()) garage.unsettled_creates.erase(it);
}

// A new id for a create: none that a bike here or any account's unsettled
// create holds, so that no create ever goes out under another's id.
std::string new_create_id(const GarageState& garage, std::int64_t now_ms) {
  const std::uint64_t salt = garage_create_salt(now_ms, static_cast<std::uint32_t>(::getpid()));
  return unique_local_bike_id(now_ms, salt, garage.bikes, garage.local,
                              unsettled_create_ids(garage));
}

// The create of one bike: the id it goes under, its body, and the ids of
// the earlier creates of it that are still unsettled (the first is `id`).
struct CreateRequest {
  std::string key;
  std::string id;
  Json body;
  std::vector<std::string> earlier;
};

// Builds the create's body under a new id, or under the first id of the
// earlier creates of the same bike by the same account that no answer has
// settled; a new create is remembered as the account's unsettled create
// before it is sent. A new id is none that a bike here or any account's
// unsettled create holds, so that no create ever goes out under another's
// id.
Result<CreateRequest> prepare_create(GarageState& garage, const AccountIdentity& who,
                                     const NewBike& bike, std::int64_t now_ms) {
  Result<std::string> key = create_key(bike);
  if (!key) return std::move(key).take_error();  // nothing remembered
  CreateRequest create;
  create.key = std::move(key).value();
  UnsettledCreates& creates = unsettled_creates_of(garage, who.key, who.name);
  if (const auto earlier = creates.find(create.key); earlier != creates.end()) {
    create.earlier = earlier->second;
    create.id = create.earlier.front();
  } else {
    create.id = new_create_id(garage, now_ms);
  }
  Result<Json> checked = check_bike_body(bike, create.id, now_ms);
  if (!checked) return std::move(checked).take_error();
  create.body = std::move(checked).value();
  if (create.earlier.empty()) creates[create.key].push_back(create.id);
  return create;
}

// The earlier creates of the bike looked for in the Garage just taken in:
// the first id the server holds this bike under, if any. An id under which
// the server holds another bike (the file came from elsewhere, or two ids
// met) is not this create's: its record is dropped, and the note says so.
struct LookedFor {
  std::optional<std::string> found;
  std::vector<std::string> dropped;
};

LookedFor look_for_created(GarageState& garage, const CreateRequest& create) {
  LookedFor looked;
  for (const std::string& id : create.earlier) {
    const Json* held = find_server_bike(garage, id);
    if (held == nullptr) continue;
    if (is_created_bike(*held, create.key)) {
      looked.found = id;
      return looked;
    }
    settle_create(garage, create.key, id);
    looked.dropped.push_back(id);
  }
  return looked;
}

// The create goes out under the first earlier id left, else under a new
// one, remembered before it is sent; or the body's fault.
Status send_under_kept_id(GarageState& garage, CreateRequest& create, const NewBike& bike,
                          std::int64_t now_ms) {
  const auto left = garage.unsettled_creates.find(create.key);
  const bool kept = left != garage.unsettled_creates.end() && !left->second.empty();
  const std::string id = kept ? left->second.front() : new_create_id(garage, now_ms);
  if (id == create.id) return std::nullopt;
  Result<Json> checked = check_bike_body(bike, id, now_ms);
  if (!checked) return checked.error();
  create.id = id;
  create.body = std::move(checked).value();
  if (!kept) garage.unsettled_creates[create.key].push_back(id);
  return std::nullopt;
}

// What the answer says of the records a look-up dropped.
std::optional<std::string> dropped_note(const std::vector<std::string>& dropped,
                                        const std::string& sent_under) {
  if (dropped.empty()) return std::nullopt;
  std::string ids;
  for (const std::string& id : dropped) ids += (ids.empty() ? "" : ", ") + id;
  return "Your Garage holds another bike under " + ids +
         ", where an earlier create of this bike was recorded; it was created as " + sent_under +
         ".";
}

// The edited bike's answer.
Json edited_answer(const EngineState& state, const std::string& id) {
  Json reply{{"edited", id}, {"garage", list_garage_bikes(state.garage)}};
  if (state.garage.picked == id) reply["mapping"] = garage_mapping_view(state);
  return reply;
}

// The edited copy of the server bike, or why not.
Result<Json> edit_server_bike(const GarageState& garage, const std::string& id,
                              const BikeEdits& edits, std::int64_t now_ms) {
  const Json* bike = find_server_bike(garage, id);
  if (bike == nullptr) return make_error("That bike isn't in your Garage");
  return apply_bike_edits(*bike, edits, now_ms);
}

// The sync whose write does not go out: the records its push made leave
// (another account's, when that account's Garage was set aside meanwhile),
// and its answer says why. Nothing was sent, so the garage file is left as
// it is: the changes it lacks stay in the Garage for the next save.
Result<Json> abandon_sync(AppHandle& app, const Working& who, const LocalPush& push,
                          std::int64_t now_ms, const std::string& why) {
  Engine& engine = app.states.get<Engine>();
  std::lock_guard<std::mutex> hold(engine.lock);
  claim_for_signed_in(app, engine.state.garage);
  if (!holds_account(engine.state.garage, who->key)) {
    release_moved_push(engine.state.garage, who->key, push, false);
    return make_error(why);
  }
  return abandon_local_push(engine.state.garage, now_ms, push, why);
}

}  // namespace

Result<Json> pull_garage(AppHandle& app) {
  const Working who = working_account(app);
  Result<Json> answer = fetch_signed_in(app, who);
  if (!answer) return answer;
  take_in_file_for(app, who, answer.value());
  Engine& engine = app.states.get<Engine>();
  std::optional<GarageSnapshot> document;
  std::optional<Result<Json>> list;
  {
    std::lock_guard<std::mutex> hold(engine.lock);
    if (auto refused = claim_for(app, engine.state.garage, who, answer.value())) {
      return make_error(*refused);
    }
    list = ingest_garage_response(engine.state.garage, answer.value());
    if (*list) document = number_garage(app, engine.state);
  }
  return save_and_answer(app, document, std::move(*list));
}

Result<Json> create_garage_bike(AppHandle& app, const Json& bike_value) {
  Result<NewBike> bike = read_new_bike(bike_value);
  if (!bike) return std::move(bike).take_error();
  Engine& engine = app.states.get<Engine>();
  const Working who = working_account(app);
  if (!who) return make_error("signed_out");  // nothing sent, nothing to remember
  Result<FileLock> turn = take_turn(app);
  if (!turn) return std::move(turn).take_error();
  const std::int64_t now_ms = garage_now_ms(app.platform);
  std::optional<CreateRequest> create;
  std::optional<GarageSnapshot> remembered;
  {
    std::lock_guard<std::mutex> hold(engine.lock);
    claim_for_signed_in(app, engine.state.garage);
    Result<CreateRequest> prepared =
        prepare_create(engine.state.garage, *who, bike.value(), now_ms);
    if (!prepared) return std::move(prepared).take_error();
    create = std::move(prepared).value();
    if (create->earlier.empty()) remembered = number_garage(app, engine.state);
  }
  // A new create is in the garage file before its write goes out, so that a
  // restart while it is unsettled still knows the id it went under; when it
  // cannot be, the write does not go out (the record stays in memory, so
  // the next create of the bike looks for it first all the same).
  if (remembered) {
    Result<std::string> saved = save_local_garage_file(app, std::move(*remembered));
    if (!saved) return make_error(nothing_sent(saved.error()));
  }

  std::optional<GarageSnapshot> document;
  std::optional<std::string> note;
  if (!create->earlier.empty()) {
    // Earlier creates of this bike got no answer: the server may hold it
    // under any of their ids. It is looked for first, and taken as it is
    // when there.
    Result<Json> fetched = fetch_signed_in(app, who);
    if (!fetched) return fetched;
    take_in_file_for(app, who, fetched.value());
    std::optional<Result<Json>> found;
    {
      std::lock_guard<std::mutex> hold(engine.lock);
      if (auto refused = claim_for(app, engine.state.garage, who, fetched.value())) {
        return make_error(*refused);
      }
      if (auto error = ingest(engine.state.garage, fetched.value())) return make_error(*error);
      const LookedFor looked = look_for_created(engine.state.garage, *create);
      if (looked.found) {
        settle_create(engine.state.garage, create->key, *looked.found);
        found = pick_created(engine.state, *looked.found);
      } else if (Status refused =
                     send_under_kept_id(engine.state.garage, *create, bike.value(), now_ms)) {
        found = make_error(*refused);
      }
      note = dropped_note(looked.dropped, looked.found ? *looked.found : create->id);
      document = number_garage(app, engine.state);
    }
    if (found) return save_and_answer(app, document, with_note(std::move(*found), note));
    // The id the create now goes under is in the file before its write.
    Result<std::string> saved = save_local_garage_file(app, std::move(*document));
    document.reset();
    if (!saved) return make_error(nothing_sent(saved.error()));
  }

  Result<Json> answer = put_signed_in(app, who, create->body);
  if (!answer) return save_and_answer(app, document, std::move(answer));
  take_in_file_for(app, who, answer.value());

  std::optional<Result<Json>> created;
  {
    std::lock_guard<std::mutex> hold(engine.lock);
    if (auto refused = claim_for(app, engine.state.garage, who, answer.value())) {
      return make_error(*refused);
    }
    if (auto error = ingest(engine.state.garage, answer.value())) {
      created = make_error(*error);
    } else {
      settle_create(engine.state.garage, create->key, create->id);
      created = with_note(pick_created(engine.state, create->id), note);
      document = number_garage(app, engine.state);
    }
  }
  return save_and_answer(app, document, std::move(*created));
}

Result<Json> edit_garage_bike(AppHandle& app, const std::string& id, const Json& edits_value) {
  Result<BikeEdits> edits = read_bike_edits(edits_value);
  if (!edits) return std::move(edits).take_error();
  // The rider's act is the press: it comes after every edit saved in the
  // garage file by now, whatever the clock of the program that made it
  // said, and an edit made from here on, while the edit waits for its turn
  // or its answer, is newer than it.
  look_at_garage_file_stamps(app);
  const std::int64_t made = stamp_garage_act(app);
  Engine& engine = app.states.get<Engine>();
  Result<FileLock> turn = take_turn(app);
  if (!turn) return std::move(turn).take_error();
  const std::int64_t now_ms = garage_now_ms(app.platform);

  const Working who = working_account(app);
  Result<Json> fetched = fetch_signed_in(app, who);
  if (!fetched) return fetched;
  take_in_file_for(app, who, fetched.value());
  // Once the fetched Garage is in, the file follows it whatever comes next.
  std::optional<GarageSnapshot> document;
  std::optional<Result<Json>> body;
  {
    std::lock_guard<std::mutex> hold(engine.lock);
    if (auto refused = claim_for(app, engine.state.garage, who, fetched.value())) {
      return make_error(*refused);
    }
    if (auto error = ingest(engine.state.garage, fetched.value())) return make_error(*error);
    document = number_garage(app, engine.state);
    body = edit_server_bike(engine.state.garage, id, edits.value(), now_ms);
  }
  if (!*body) return save_and_answer(app, document, std::move(*body));
  Result<Json> answer = put_signed_in(app, who, body->value());
  if (!answer) return save_and_answer(app, document, std::move(answer));
  take_in_file_for(app, who, answer.value());

  std::optional<Result<Json>> edited;
  {
    std::lock_guard<std::mutex> hold(engine.lock);
    if (auto refused = claim_for(app, engine.state.garage, who, answer.value())) {
      edited = make_error(*refused);
    } else if (auto error = ingest(engine.state.garage, answer.value())) {
      edited = make_error(*error);
    } else {
      // The server holds the edit: this PC's edits of its fields made
      // before it would only undo it.
      settle_outranked_edits(engine.state.garage, id, edits.value(), made);
      refresh_picked_bike(engine.state.garage);
      edited = edited_answer(engine.state, id);
      document = number_garage(app, engine.state);
    }
  }
  return save_and_answer(app, document, std::move(*edited));
}

Result<Json> sync_garage(AppHandle& app) {
  Engine& engine = app.states.get<Engine>();
  GarageFile& file = app.states.get<GarageFile>();
  Result<FileLock> turn = take_turn(app);
  if (!turn) return std::move(turn).take_error();
  const std::int64_t now_ms = garage_now_ms(app.platform);

  const Working who = working_account(app);
  Result<Json> fetched = fetch_signed_in(app, who);
  if (fetched) take_in_file_for(app, who, fetched.value());
  LocalPush push;
  std::optional<GarageSnapshot> recorded;
  {
    std::lock_guard<std::mutex> hold(engine.lock);
    GarageState& garage = engine.state.garage;
    if (!fetched) {
      claim_for_signed_in(app, garage);
    } else if (auto refused = claim_for(app, garage, who, fetched.value())) {
      fetched = make_error(*refused);
    }
    if (who && !holds_account(garage, who->key)) {
      // Another account's Garage is held now: the read's outcome, a failure
      // too, is not taken in, and nothing of it goes into that Garage.
      push.done = std::move(fetched);
    } else {
      push = begin_local_push(garage, now_ms, std::move(fetched));
      if (carries_bikes_made_here(push)) recorded = snapshot_local_garage(file, engine.state);
    }
  }
  std::optional<Result<Json>> written;
  if (!push.done && recorded) {
    // The copies of this PC's bikes the write carries are in the garage file
    // before it goes out, so that its answer lost, or this program killed
    // while it waits, never loses a change made to them since (local_push.h).
    // A file that cannot hold them stops the write: every change stays
    // pending for the next sync.
    Result<std::string> saved = save_local_garage_file(app, std::move(*recorded));
    if (!saved) return abandon_sync(app, who, push, now_ms, nothing_sent(saved.error()));
  }
  if (!push.done) {
    written = put_signed_in(app, who, push.body);
    if (*written) take_in_file_for(app, who, written->value());
  }

  GarageSnapshot document;
  std::optional<Result<Json>> outcome;
  {
    std::lock_guard<std::mutex> hold(engine.lock);
    claim_for_signed_in(app, engine.state.garage);
    if (push.done) {
      outcome = *push.done;
    } else if (!holds_account(engine.state.garage, who->key)) {
      // Another account claimed the Garage while the write waited: the
      // answer belongs to none held, and the changes it carried wait as they
      // were.
      release_moved_push(engine.state.garage, who->key, push);
      outcome = make_error("signed_out");
    } else {
      outcome = finish_local_push(engine.state.garage, now_ms, push, *written);
    }
    // The changes a file written anew left waiting have gone through: its
    // words, said with this answer's list, are said no more.
    if (*outcome) engine.state.garage.file_note.reset();
    document = snapshot_local_garage(file, engine.state);
  }
  Result<std::string> saved = save_local_garage_file(app, std::move(document));
  if (!saved) return with_file_failure(std::move(*outcome), saved.error());
  return std::move(*outcome);
}

}  // namespace gearloom
