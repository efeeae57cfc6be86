// The Garage is the signed-in account's from the moment the sign-in knows
// the account: every road of the sign-in (e-mail, browser, the terms step)
// ends with the account reply held in `Auth`, and every command that reads
// or changes the Garage first claims it for that account while it holds the
// `Engine` lock (engine/garage/garage_account.h), before it looks at
// anything. So from the sign-in on the previous account's changes wait,
// nothing of another account is listed or counted as the rider's, and a
// change made while signed in belongs to the account signed in. Signed
// out, the Garage stays whose it was; a renewal keeps the account, and the
// same account again keeps everything.
//
// Cost: one short hold of `Auth` (taken after `Engine`, the one order of
// the two) to copy the identity, and a claim that moves only what a change
// of account moves. No thread waits on the network or a file for it.
#pragma once

#include <optional>

#include "engine/garage/garage.h"
#include "shell/account/account_identity.h"
#include "shell/account/auth_state.h"

namespace gearloom {

// Holding the `Engine` lock: makes the Garage the signed-in account's and
// answers that account, or none when nobody is signed in (the Garage then
// stays as it is).
std::optional<AccountIdentity> claim_signed_in_garage(Auth& auth, GarageState& garage);

}  // namespace gearloom
