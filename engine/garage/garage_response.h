// Taking the server's Garage answer in: a document of schema
// "corvantis-garage-v1" whose "bikes" are the account's whole Garage. Kept
// are the bikes that are objects with a text "id" and not marked "deleted":
// true; "active" is the trimmed text id. The bikes made on this PC that the
// answer now holds leave the local list, and the picked bike is brought in
// line. Pending edits stay; the changes made here to such a bike join
// them, as pending edits over the server's copy field by field: its changes
// since the copy a write sent (GarageState::sending, this program's write
// or another's read from the garage file). A removal here is already its
// pending removal; a record whose bike is no longer here (another program
// carried it and took it out of the local list) settles as any other. No
// write carries a bike whose record is not known here (the commands take
// the garage file in first), so a bike with none is told from the server's
// copy itself: every field the bike here holds with another value goes
// over it, a field it lacks stays as the server holds it. The answer
// settles the record of each bike the server holds, and of each that no
// write is carrying any more. Cost: one copy of each kept bike and hashed
// id look-ups.
#pragma once

#include "engine/core/json.h"
#include "engine/core/result.h"
#include "engine/garage/garage.h"

namespace gearloom {

inline constexpr const char* kGarageSchema = "corvantis-garage-v1";

// Whether the value is an object whose "schema" is the text
// "corvantis-garage-v1", byte for byte.
bool is_garage_response(const Json& response);

// The Garage list view after the answer is in, or "Not a corvantis-garage-v1
// response" with nothing changed.
Result<Json> ingest_garage_response(GarageState& garage, const Json& response);

// Whether the answer holds a bike made here (of the Garage held) that no
// record of a write covers: another program may have carried it, and its
// record in the garage file tells what it sent, so the caller takes the file
// in first. False for an answer of another kind. Linear in the answer.
bool holds_unrecorded_bikes_made_here(const GarageState& garage, const Json& response);

// Whether the answer lists the account's bikes readably: its "bikes" is an
// array and every element is an object with a text "id". Only such an
// answer may show that a bike is gone from the server; one without a
// usable list shows nothing of the kind. Linear in the answer.
bool lists_bikes_readably(const Json& response);

}  // namespace gearloom
