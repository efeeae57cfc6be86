// The key a create of a new Garage bike is remembered by until an answer
// settles it (GarageState::unsettled_creates): the compact text of its body
// with the id and stamps blanked ({"active": "", "bikes": [record with
// "id": "" and every stamp 0], "updatedAt": 0}), so that the same bike
// created again finds it; and whether a bike the server holds under one of
// its ids is that bike. Pure.
#pragma once

#include <string>

#include "engine/core/json.h"
#include "engine/core/result.h"
#include "engine/garage/new_bike.h"

namespace gearloom {

// The key, or the body's fault (bike_body.h).
Result<std::string> create_key(const NewBike& bike);

// Whether the bike is the create's: blanked as the key blanks its record
// (the id, "updatedAt" and the loom extension's "updatedAt"), it holds every
// member of the key's record with the same value, down its objects (a
// member the server adds is not looked at). A bike the server holds under
// the create's id that is not is another bike, never this create.
bool is_created_bike(const Json& bike, const std::string& key);

}  // namespace gearloom
