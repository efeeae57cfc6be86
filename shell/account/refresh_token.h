// The refresh token in the credential store: the entry (service
// "Corvantis.Gearloom", account "refresh"). Only the refresh token is kept;
// the access token lives in memory only.
#pragma once

#include <optional>

#include "shell/account/auth_state.h"
#include "shell/platform/platform.h"

namespace gearloom {

inline constexpr const char* kCredentialService = "Corvantis.Gearloom";
inline constexpr const char* kCredentialAccount = "refresh";

// With a pair: writes its refresh token; with none: removes the entry.
// Reports nothing; failures are dropped.
void store_refresh_token(Platform& platform, const std::optional<TokenPair>& pair);

}  // namespace gearloom
