// Taking the server's Garage answer in: a document of schema
// "corvantis-garage-v1" whose "bikes" are the account's whole Garage. Kept
// are the bikes that are objects with a text "id" and not marked "deleted":
// true; "active" is the trimmed text id. The bikes made on this PC that the
// answer now holds leave the local list, and the picked bike is brought in
// line. Pending edits stay; the changes made here to such a bike since a
// write carried it join them, so that they lie over the server's copy. A
// bike made here that no write of this program carried (another program on
// this data folder sent it) keeps the changes made here since its base
// (local_base.h) the same way, as pending edits field by field, and so
// does its removal here. The answer settles the record (GarageState::sending) of each bike of this
// PC that no write is carrying any more, held by the server or not. Cost: one copy of each kept
// bike and hashed id look-ups.
#pragma once

#include "engine/core/json.h"
#include "engine/core/result.h"
#include "engine/garage/garage.h"

namespace gearloom {

inline constexpr const char* kGarageSchema = "corvantis-garage-v1";

// The Garage list view after the answer is in, or "Not a corvantis-garage-v1
// response" with nothing changed.
Result<Json> ingest_garage_response(GarageState& garage, const Json& response);

}  // namespace gearloom
