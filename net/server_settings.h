// Where the maker's two servers are and how long a request may take. The
// program builds its settings from the two fixed bases below and nothing
// else (no switch, file or environment variable); the test host and the
// tests point them at fake servers of their own.
//
// The maker's real addresses are not known to this build: the bases are
// names under the reserved ".example" domain.
#pragma once

#include <chrono>
#include <string>

namespace gearloom {

inline constexpr const char* kAccountsBase = "https://accounts.corvantis.example";
inline constexpr const char* kTuneBase = "https://tune.corvantis.example";

struct ServerSettings {
  std::string accounts_base = kAccountsBase;  // https origin, no trailing "/"
  std::string tune_base = kTuneBase;
  // Sending a request together with the wait for its status and headers.
  std::chrono::milliseconds head_deadline{45'000};
  // Reading the body, counted from the end of the headers.
  std::chrono::milliseconds body_deadline{45'000};
  // A PEM file of CAs trusted besides the system's; empty for none.
  std::string extra_ca_file;
  // Lets "http://127.0.0.1:PORT" bases through (the test host only).
  bool allow_loopback_http = false;
};

// Whether `text` is an origin a base may be: "https://HOST[:PORT]" with no
// path, query or trailing "/"; with `allow_loopback_http` also
// "http://127.0.0.1:PORT".
bool is_server_origin(const std::string& text, bool allow_loopback_http);

}  // namespace gearloom
