// The bodies of the Garage commands that talk to the accounts server:
// pull, create, edit and sync. Each request goes through call_with_renewal; the
// `Engine` lock is taken only to read or store the Garage, never while a
// request waits, so engine work and "state" go on meanwhile. Each answer is
// ingested under the lock in one step, and nothing changed in the Garage
// while a request waited is lost by it: pending edits and this PC's bikes
// stay, and a change of a bike of this PC that the sync is sending follows
// it to the server's copy (engine/garage/local_push.h).
//
// Every body that changes the Garage leaves the local garage file as the
// Garage then stands: the document is numbered under the `Engine` lock and
// written once the lock is released. A write of the file that fails is
// said in the answer: an answer's "file_error" (kFileNotWritten and the
// save's sentence), or a failure's error followed by a line with it; the
// Garage keeps what the file lacks, and the next save that works writes it.
// A server write that needs its record in the file first (a create, a sync
// carrying bikes made here) does not go out when that record cannot be
// written: "Nothing was sent to your Corvantis Garage, because this PC's
// Garage file could not be written first: {the save's sentence}".
//
// Create, edit and sync take this data folder's turn of server writes
// first (garage_server_lock.h) and hold it to their last file write; once
// they have it they take the garage file in (bring_garage_file_in), so they
// start from the file as it stands, whether or not another command held the
// turn before them. The turn's sentence, or the take-in's after "Nothing
// was sent to your Corvantis Garage, because this PC's Garage file could
// not be brought up to date first: ", is the answer when either fails, with
// nothing sent.
//
// An edit the server stored settles this PC's older pending edits of the
// fields it set (direct_edit.h).
#pragma once

#include <cstdint>
#include <string>

#include "engine/core/json.h"
#include "engine/core/result.h"
#include "shell/garage/garage_clock.h"
#include "shell/platform/app.h"

namespace gearloom {

// How a command's answer begins the sentence of a garage file it could
// not write (then "file_error" of its answer, or the line after its error).
inline constexpr const char* kFileNotWritten = "This PC's Garage file could not be written: ";

// The Garage list view of the pulled Garage.
Result<Json> pull_garage(AppHandle& app);

// {"created", "garage", "mapping"}: the new bike, made on the server and
// picked. A create belongs to the account signed in when it starts (signed
// out: "signed_out", nothing sent). It is unsettled from before its write
// (the garage file holds it by then) until an answer to it is taken into
// that account's Garage; while it is, the same bike created again by that
// account, in this run or a later one, is looked for with a pull first
// (found: taken as the server holds it, nothing sent) and else sent under
// the same id, so a lost answer never gives two bikes. Another account's
// create of the same bike is its own, under a new id. A failed pull answers
// its error and sends nothing.
Result<Json> create_garage_bike(AppHandle& app, const Json& bike);

// {"edited", "garage"}, plus "mapping" when the edited bike is the picked one.
Result<Json> edit_garage_bike(AppHandle& app, const std::string& id, const Json& edits);

// {"garage", "removed", "sent"}: this PC's bikes and pending edits pushed to the
// server, or the push's error; the outcome is in the Garage's last push
// record. An answer that comes in once another account holds the Garage
// is not taken in and writes nothing into that Garage, no failure either
// ("signed_out", or the read's own error). The local garage file is
// written after the push whatever its outcome (a failed write is said, as
// above), and before its write when the push carries bikes made here.
Result<Json> sync_garage(AppHandle& app);

}  // namespace gearloom
