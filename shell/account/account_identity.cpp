// The identity and name of an account reply.
#include "shell/account/account_identity.h"

#include <charconv>
#include <mutex>

#include "net/server_text.h"

namespace gearloom {

namespace {

// Derives an account's identity key and display name from its JSON. The key comes from the id,
// else the e-mail, and the prefixes keep the two kinds from colliding. account_key and
// account_display_name take no lock, so code already holding the Auth lock may call them;
// signed_in_account takes it itself and must not be called there.
std::string lower_ascii(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

std::optional<std::string> whole_number_text(const Json& value) {
  // The longest 64-bit values, signed or unsigned, take 20 characters.
  char digits[24];
  std::to_chars_result written{};
  // Tested first because is_number_integer also holds for unsigned values, and those above the
  // signed range would not fit int64_t.
  if (value.is_number_unsigned()) {
    written = std::to_chars(digits, digits + sizeof digits, value.get<std::uint64_t>());
  } else if (value.is_number_integer()) {
    written = std::to_chars(digits, digits + sizeof digits, value.get<std::int64_t>());
  } else {
    return std::nullopt;
  }
  return std::string(digits, written.ptr);
}

}  // namespace

std::string account_key(const Json& account) {
  if (!account.is_object()) return "";
  if (const auto id = account.find("id"); id != account.end()) {
    // An empty id falls through to the e-mail. The text "42" and the number 42 share the key
    // "id:42".
    if (id->is_string() && !id->get_ref<const std::string&>().empty()) {
      return "id:" + id->get<std::string>();
    }
    if (std::optional<std::string> number = whole_number_text(*id)) return "id:" + *number;
  }
  if (const auto email = account.find("email"); email != account.end() && email->is_string() &&
                                                !email->get_ref<const std::string&>().empty()) {
    return "email:" + lower_ascii(email->get<std::string>());
  }
  return "";
}

std::string account_display_name(const Json& account) {
  if (!account.is_object()) return "";
  for (const char* key : {"display_name", "name"}) {
    auto it = account.find(key);
    // An empty display_name still wins over name; only a missing or non-text one is passed over.
    if (it != account.end() && it->is_string()) {
      return shown_server_text(it->get_ref<const std::string&>());
    }
  }
  return "";
}

std::optional<AccountIdentity> signed_in_account(Auth& auth) {
  std::lock_guard<std::mutex> hold(auth.lock);
  if (!auth.session) return std::nullopt;
  return AccountIdentity{account_key(auth.session->account),
                         account_display_name(auth.session->account)};
}

}  // namespace gearloom
