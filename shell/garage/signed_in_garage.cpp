// The Garage claimed for the account signed in.
#include "shell/garage/signed_in_garage.h"

#include "engine/garage/garage_account.h"

namespace gearloom {

std::optional<AccountIdentity> claim_signed_in_garage(Auth& auth, GarageState& garage) {
  std::optional<AccountIdentity> who = signed_in_account(auth);
  if (who) claim_garage(garage, who->key, who->name);
  return who;
}

}  // namespace gearloom
