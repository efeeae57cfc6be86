// The push of this PC's bikes: everything this PC holds that the account's
// Garage does not have yet (the pending edits of server bikes, the bikes
// made here) goes to the server in one write request. The push reads the
// server's Garage, takes it in, sends the bikes in one body {"bikes": [...]}
// (edited server bikes by ascending id, then this PC's bikes in order),
// takes the answer in, checks that the server kept every bike of this PC it
// was sent, and records the outcome in the Garage's last push record
// ({"at", "ok", "sent"} or {"at", "error", "ok"}).
//
// The caller hands it the two server requests; the push makes none of its
// own, reads once and writes at most once. A caller that must not hold the
// Garage's lock while a request waits splits the push around them:
// begin_local_push with the read's result, the write of its body, then
// finish_local_push with the write's result, taking the lock for each step.
// Nothing made while the write waits is lost, and nothing leaves this PC's
// keeping before an answer shows the server holds it. Only the edits a
// write carried leave `pending`, once its answer is taken in, so an edit
// made meanwhile, or one whose write failed, stays for the next push. A removal the write carried
// whose answer still lists the bike is settled too: the server had it and
// kept the bike (its copy is newer), so the bike is listed again and the
// last push record names it ("kept": [ids]). This PC's bikes in the body
// are recorded as on their way with the copy sent (GarageState::sending),
// which the caller writes to the garage file before the write goes out: a
// change made to one from then on goes into the bike here as usual, and
// once an answer shows the server holds the bike, its changes since the
// copy sent lie over the server's copy as pending edits (a removal too, as
// the edit that marks the bike deleted). The record outlives a failed
// write, since the server may have stored the bike before the answer was
// lost (a hang-up, a time-out, a program killed while it waited): the next
// answer taken in settles it, in this run or after a restart. When an
// answer shows the server does not hold the bike, the bike here holds every
// change. The changes of a bike the read shows the server no longer holds
// (removed elsewhere) settle at that read: they leave `pending`, unsent,
// and the answer names the bike ("gone").
//
// A read whose "bikes" is not an array of objects each with a text "id"
// shows nothing of which bikes the server holds: the push ends on it as on
// a failed read, "Unexpected garage response" in the last push record and
// its answer, with nothing sent and no change settled or dropped.
//
// The limit of 20 bikes counts this PC's bikes with the server's and stands
// only when there is a bike of this PC to add. A bike whose pending edits no
// longer apply, or whose extension data is over the size limit, is held
// back (its edits and its entry stay) so that the rest still goes; the push
// then ends as a failure naming it. An entry of the local list that is not
// a bike with a text id is never sent and does not count toward the limit.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/core/json.h"
#include "engine/core/result.h"
#include "engine/garage/garage.h"

namespace gearloom {

// The most bikes the account's Garage holds: its own and this PC's.
inline constexpr std::size_t kMostGarageBikes = 20;

// The push's words for a read it cannot use: the read's own words for an
// answer of another schema.
inline constexpr const char* kUnexpectedGarageRead = "Unexpected garage response";

// Reads the account's Garage: a server garage response, or the client's
// error text ("signed_out", "timeout", "network", ...).
using GarageReadFn = std::function<Result<Json>()>;
// Writes a body to the account's Garage: the server's answer, or an error text.
using GarageWriteFn = std::function<Result<Json>(const Json& body)>;

// {"garage": the Garage list, "removed": bikes the body removes, "sent":
// bikes in the body}, and "gone" when the read showed bikes with changes
// waiting removed elsewhere ([{"id", "make", "model", "name", "year"}] as the
// rider last saw them; their changes were not sent), or an error text:
// the read's or the write's, a refused server answer's, "The Corvantis Garage
// holds 20 bikes; remove a bike on this PC first", "The Garage didn't keep
// every bike from this PC", or "Bike {id} was not sent: {sentence}".
Result<Json> push_local_bikes(GarageState& garage, std::int64_t now_ms, const GarageReadFn& read,
                              const GarageWriteFn& write);

// A push between its read and its write: either its answer already (nothing
// to send, or a failure before the write) or the body to write.
struct LocalPush {
  std::optional<Result<Json>> done;
  Json body;                    // {"bikes": [...]} when not done
  std::size_t first_local = 0;  // where this PC's own bikes begin in the body
  std::map<std::string, std::vector<Edit>> sent_edits;  // per id, what leaves `pending`
  std::optional<std::string> held;                      // the sentence of the first bike held back
  Json gone = Json::array();  // bikes removed elsewhere whose changes were not sent
};

// Takes the read's result in and builds the write's body.
LocalPush begin_local_push(GarageState& garage, std::int64_t now_ms, Result<Json> remote);

// The push's write does not go out (its record could not be written to
// the garage file first): the records it made leave, the last push record
// says `why`, and every change stays as it was, pending and counted.
// Answers `why` as the push's error.
Result<Json> abandon_local_push(GarageState& garage, std::int64_t now_ms, const LocalPush& push,
                                const std::string& why);

// The push's write no longer carries its bikes made here: each of their
// records in `sending` (this account's, or the ones another account's
// Garage set aside) counts one write less. A record no other write carries
// leaves when `settled`: an answer taken in settled the bike, or the write
// never went out, so no server holds its copy. Otherwise it stays: the
// server may hold the bike all the same, and the next answer taken in
// settles it (garage_response.h).
void release_sending(std::map<std::string, SendingBike>& sending, const LocalPush& push,
                     bool settled);

// Whether the push's write carries bikes made on this PC: their records
// (GarageState::sending) are then to be in the garage file before it goes
// out.
bool carries_bikes_made_here(const LocalPush& push);

// Takes the write's result in; `push` is the unfinished push that
// begin_local_push gave. Every push begun and not done is finished, the
// write failed or not, so that its write no longer counts as on its way.
Result<Json> finish_local_push(GarageState& garage, std::int64_t now_ms, const LocalPush& push,
                               Result<Json> answer);

// The text "id" of each bike, in order, that no server id equals; entries
// without a text id give nothing. Linear with hashed ids.
std::vector<std::string> unkept_bike_ids(std::span<const Json> bikes,
                                         std::span<const std::string> server_ids);

}  // namespace gearloom
