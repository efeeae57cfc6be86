// The sentence a failed social sign-in shows the rider, chosen by the error
// code (from the accounts server, the browser redirect or the network),
// the provider and an optional fallback text from the server.
#pragma once

#include <optional>
#include <string>

namespace gearloom {

// The code's own sentence with the provider's display name filled in; for
// a code outside the table, the fallback when it is 1 to 299 bytes (its
// control characters made spaces, shown_server_text), else "{P} sign-in
// failed. Please try again.". Codes compare byte for byte.
std::string sign_in_error_message(const std::string& provider, const std::string& code,
                                  const std::optional<std::string>& fallback = std::nullopt);

}  // namespace gearloom
