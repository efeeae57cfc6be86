// The local garage document: this PC's copy of the Garage kept between runs
// ("garage-local.json", schema "corvantis-loom-garage-local/1"). Its eight
// members, in this order: "active", "bikes", "last_sync", "local",
// "pending" (by bike id, each list as write_edits writes it, one edit a
// field), "picked", "pulled", "schema"; "line" between "last_sync" and
// "local" when the file has one (document_line); then, only while there is one, "sending": by bike id,
// the copy a write sent of each bike of this PC that no answer has settled
// (GarageState::sending). A file without it (one written before it was
// added, or with no such bike) loads with none; one of an earlier version,
// whose records are lists of the changes made since the write (as
// write_edits writes them), loads them as records with a copy told back
// from the bike here (copy_before_changes), a bike removed here as its
// record, and the changes of a bike no longer here as its pending edits, so
// the same changes reach the server. Four more members stand only while they
// hold something: "account" first, {"id", "name"} of the account whose
// Garage and changes these are (garage_account.h; a file without it holds
// nobody's, which go to the first account whose answer comes in);
// "unclaimed" after "sending", the ids of this PC's bikes made while nobody
// was signed in; "unsettled_creates" after it, the held account's creates no
// answer has settled (GarageState::unsettled_creates), by the id each was
// sent under, each the create's body with its id and stamps blanked
// ({"active": "", "bikes": [record with "id": ""], "updatedAt": 0}; its
// compact text is the create's key); and "waiting" last, by account
// identity, the changes of other accounts, each {"last_sync", "local",
// "name", "pending", "sending"} with its lists as above, then
// "unsettled_creates" as above only while it holds something. A file
// without "unsettled_creates" (one written before it was added) loads with
// none. The file holds it as compact JSON with every object's members in
// ascending byte order, so one Garage always gives the same bytes.
//
// Reading takes what it can and reports what it had to leave out: a pending
// list that does not read drops that bike's list only (a "sending" record
// likewise, and one under a key that is not a local bike id: only a bike
// made here has a record, and a record under a server bike's id would stand
// for that bike's removal), and a pending edit the field merge no longer accepts for its
// server bike is dropped; a fuel-mix edit and a removal stay. Other
// accounts' changes ("waiting") are read and checked the same way, each
// pending edit tried on that account's bike made here, else on its own
// (their server bikes are not in the file), and what they drop is reported
// with the held account's. A record of an unsettled create whose id is not a
// local bike id, whose body is not a blanked create body, whose id an
// earlier record of the same account holds, or whose id a bike made here of
// the same account holds (that bike, never the create's) is dropped alone,
// and so are the held ones of a Garage without an owner (a create belongs
// to the account that made it). A bike made here that is not an object with a text id can
// never be named, sent or merged, and is left out, as is one whose id an
// earlier bike of the same account holds (an account's bikes made here stand
// once by their id) or whose id is not a local bike id (local_id.h; under a
// server bike's id it would be sent in that bike's place). (The held
// changes and a waiting entry of the held account itself are one
// account's.) A record whose bike is not among the account's bikes made
// here, with no pending removal beside it, is a file of an earlier build's
// removal of the bike, and loads as that pending removal. The caller can so
// keep a copy of the file before it is overwritten. Cost: one pass over the
// document; each pending edit and change is tried without copying its bike
// (edit_probe.h).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/json.h"
#include "engine/garage/garage.h"
#include "engine/garage/server_bikes.h"

namespace gearloom {

inline constexpr const char* kLocalGarageSchema = "corvantis-loom-garage-local/1";
inline constexpr const char* kNotGarageFile = "Not a Gearloom garage file";

// The document of the Garage, every member a copy. With a `line`, the
// document's "line" (after "last_sync"): the identity of the garage file's
// line of versions that the document continues (document_line).
Json write_local_garage(const GarageState& garage, std::string_view line = {});

// The same bytes as write_json(write_local_garage(garage, line)), written
// straight from the state without copying it.
std::string write_local_garage_text(const GarageState& garage, std::string_view line = {});

// The identity of the line of versions a document belongs to: its "line",
// when that is a text of 1 to 64 letters, digits, "-" and "_"; else ""
// (a file of an earlier build, or one changed by hand, counts as the line
// without an identity). The garage file keeps one line of versions while
// each program that writes it starts from the file as it stands; a file
// written anew where none stood (none there, or the damaged one moved
// aside) starts a new line, so a program whose last read was of another
// line knows its record of the file is of one that is lost.
std::string document_line(const Json& document);

// Whether the value is an object whose "schema" is the text of the local
// garage schema, byte for byte.
bool is_local_garage_document(const Json& document);

// A bike a reading set aside, named for the rider: its id and its name (or
// make and model) as the file held them, shown only through shown_text.
struct SetAsideBike {
  enum class Why {
    foreign_id,           // made here under an id that is not a local bike id
    taken_id,             // made here under an id an earlier bike of the account holds
    record_without_bike,  // a record of a write whose bike is no longer here, no removal beside it
    changes_unreadable,   // the bike's changes waiting to be sent did not read
  };
  Why why = Why::foreign_id;
  std::string id;
  std::string name;
  bool listed = true;  // the file lists the bike (else only its id is known)
};

// The pending edits a reading left out.
struct DroppedEdits {
  bool pending_unreadable = false;      // "pending" was there but not an object
  std::vector<std::string> unreadable;  // bikes whose list did not read, ascending
  std::size_t refused = 0;              // edits the field merge refused
  // Records of "sending" that did not read, or stood under a key that is
  // not a local bike id (the whole member counts as one when it is there
  // but not an object).
  std::size_t sending_unreadable = 0;
  // Lists of other accounts' changes ("waiting") that did not read.
  std::size_t waiting_unreadable = 0;
  // Records of unsettled creates ("unsettled_creates") that did not read,
  // or that a Garage without an owner held (the whole member counts as one
  // when it is there but not an object).
  std::size_t creates_unreadable = 0;
  // Entries of a "local" list (this account's or another's) that are not an
  // object with a text id, or whose id an earlier entry of the account holds.
  std::size_t local_unreadable = 0;
  // Entries of a "local" list (this account's or another's) whose id is
  // not a local bike id (local_id.h): a server bike's id, or any other text.
  std::size_t local_foreign = 0;
  // Records of "sending" (this account's or another's) whose bike is not
  // among the account's bikes made here and that have no pending removal
  // beside them: only the rider's removal removes a bike, so each is
  // dropped and the bike stays wherever it is.
  std::size_t records_without_bike = 0;
  // Each bike with a text id among those above (unreadable, local_foreign,
  // the entries of local_unreadable whose id an earlier bike holds, and
  // records_without_bike), in the order read, so that the words name them.
  std::vector<SetAsideBike> named;
  // The parts left out in words, "; " between them ("1 record of a bike on
  // its way to your Corvantis Garage; 2 changes waiting to be sent"); empty
  // when nothing was. A bike set aside is named by its name and its id, each
  // cleaned and cut as shown_text does (the first ten of each kind, then how
  // many more), so the rider knows which bike went where.
  std::string words() const;
  bool any() const {
    return pending_unreadable || !unreadable.empty() || refused != 0 || sending_unreadable != 0 ||
           waiting_unreadable != 0 || creates_unreadable != 0 || local_unreadable != 0 ||
           local_foreign != 0 || records_without_bike != 0;
  }
};

// Replaces the bikes, active id, pulled flag, pending edits, local bikes,
// last push, unsettled writes' and creates' records, owner and other
// accounts' changes of the Garage by the document's
// (a member that is missing or of another kind empties its field), then
// drops the pending edits that no longer apply. The pick is left to the
// caller. Only for a document that is_local_garage_document accepts; its
// bikes are moved out. With `bikes`, the document's "bikes" is not read:
// those are the Garage's server bikes (a save that found them unchanged).
DroppedEdits take_local_garage(GarageState& garage, Json&& document,
                               std::optional<ServerBikes> bikes = std::nullopt);

// The same without the field merge's check (drop_refused_changes): a merge
// reads both documents so and checks the merged Garage once.
DroppedEdits read_local_garage(GarageState& garage, Json&& document,
                               std::optional<ServerBikes> bikes = std::nullopt);

// Drops the pending edits that the field merge refuses, as a load does
// (above), adding them to `dropped`.
void drop_refused_changes(GarageState& garage, DroppedEdits& dropped);

}  // namespace gearloom
