// The Garage part of the engine state: the rider's bikes as JSON objects in
// the shared bike record, edits waiting to be sent, and the picked bike.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/core/json.h"
#include "engine/garage/server_bikes.h"
#include "engine/models/bike_edit.h"

namespace gearloom {

// The typed reading of one Garage bike (gearing, tire, fuel, ECU details).
struct GarageBike {
  std::string id;
  std::optional<std::string> name;
  std::string make;
  std::string model;
  std::optional<std::int64_t> year;
  std::optional<std::string> lib_id;
  std::optional<double> primary;
  std::vector<double> gears;
  std::optional<double> front;
  std::optional<double> rear;
  std::optional<std::vector<double>> tire;
  std::optional<double> tire_circ_mm;
  std::optional<std::string> tire_circ_source;
  std::optional<double> redline;
  std::optional<double> octane;
  std::optional<std::string> octane_source;
  std::optional<std::string> ecu_part_number;
  std::optional<std::string> wrt_version;
  std::optional<std::string> log_box;
  std::int64_t updated_at = 0;
  std::vector<std::string> missing;
};

// A bike made on this PC that a write carried to the server, until an
// answer shows whether the server holds it: the copy of the bike that write
// sent (of the first such write while several are on their way), recorded
// in the garage file before the write goes out and never moved by a save.
// The bike here takes every change at once as usual. Once an answer shows
// the server holds the bike, the changes of the bike here since the copy
// sent become pending edits of the server's copy, field by field (a bike no
// longer here, its removal); an answer that shows the server does not hold
// it settles the record, the bike here holding every change. A write that
// failed leaves the record as it was: the server may have stored the bike
// all the same, so the next answer decides.
struct SendingBike {
  std::size_t writes = 0;  // how many writes on their way carry it (in memory only)
  Json sent;               // the copy of the bike the write sent
};

// The creates no answer has settled, by the create's body with the id and
// stamps blanked (write_json's text): the ids the body was sent under, oldest
// first. One body has more than one id only when two files' records of the
// same bike were joined; each is looked for at the server before the bike is
// sent again.
using UnsettledCreates = std::map<std::string, std::vector<std::string>>;

// The changes made here under an account whose Garage is not the one held
// (another account's answer took its place): they wait, untouched, until
// that account's Garage is taken in again. No write is on its way for them
// unless one began before the other account's Garage came in.
struct WaitingChanges {
  std::string name;  // the account's name, fit to show ("" when it had none)
  std::map<std::string, std::vector<Edit>> pending;
  std::vector<Json> local;
  std::map<std::string, SendingBike> sending;
  std::optional<Json> last_sync;
  // The account's creates no answer has settled (as GarageState's): they
  // wait with its other changes, and only its own answers settle them.
  UnsettledCreates unsettled_creates;
};

struct GarageState {
  // The account's Garage as the server last answered it: objects with a
  // text "id", in the server's order, kept exactly as received (shared by
  // the Garage's copies, see server_bikes.h).
  ServerBikes bikes;
  std::optional<std::string> active;  // the server's active bike id
  bool pulled = false;                // a server answer has been taken in
  std::optional<std::string> picked;  // the id of the bike being tuned
  // Field edits made on this PC to server bikes and not yet sent, by bike id.
  std::map<std::string, std::vector<Edit>> pending;
  std::vector<Json> local;        // bikes made on this PC, oldest first
  std::optional<Json> last_sync;  // {"at", "ok", "sent" or "error"} of the last push
  // Bikes made on this PC that a write carried to the server and no answer
  // has settled yet, by id: on their way, or their write failed. The local
  // garage document keeps the copies sent; `writes` is held in memory only.
  std::map<std::string, SendingBike> sending;
  // New bikes the held account's creates have sent to the server with no
  // answer of that account taken in yet (on their way, or the answer lost:
  // the server may hold the bike all the same), by the create's body with
  // the id and stamps blanked: the ids each was sent under. The same bike
  // created again by the same account is looked for at its server under
  // each of them first and sent under the first when none is there, so one
  // bike never becomes two. Another account's wait in its `waiting` entry;
  // all are kept in the local garage document until settled.
  UnsettledCreates unsettled_creates;
  // The typed reading of the picked bike, pending edits applied, as of the
  // pick or the last refresh.
  std::optional<GarageBike> picked_bike;
  // Whose Garage and changes these are: the identity the accounts server
  // gives the account whose answer was last taken in, and its name. None:
  // nobody's yet (no answer taken in, or a garage file from before owners
  // were kept), so they go to the first account whose answer comes in.
  std::optional<std::string> account;
  std::string account_name;
  // The bikes of `local` made while nobody was signed in: they go to the
  // first account whose answer is taken in, whoever's Garage is held.
  std::set<std::string> unclaimed;
  // The changes of other accounts, by their identity (garage_account.h).
  std::map<std::string, WaitingChanges> waiting;
  // The stamp of the changes the act under way makes (Edit::made), and the
  // latest stamp this program has made or seen: the program sets it before
  // it hands the Garage to an operation, a server's answer or a merge, later
  // than every stamp it has made, loaded or taken in (act_stamp.h). 0 where
  // no clock is given (the engine tool). No part of the document, nor of
  // what makes two Garages the same.
  std::int64_t clock_us = 0;
  // Words for the rider about the garage file, shown with the Garage list
  // until a sync has gone through: another program wrote the file anew
  // after the one this program had read was lost, and everything this
  // program held was kept as its own changes. No part of the document, nor
  // of what makes two Garages the same.
  std::optional<std::string> file_note;
};

}  // namespace gearloom
