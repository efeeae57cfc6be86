// Writing and removing the stored refresh token.
#include "shell/account/refresh_token.h"

namespace gearloom {

void store_refresh_token(Platform& platform, const std::optional<TokenPair>& pair) {
  if (pair) {
    platform.store_credential(kCredentialService, kCredentialAccount, pair->refresh_token);
  } else {
    platform.remove_credential(kCredentialService, kCredentialAccount);
  }
}

}  // namespace gearloom
