// Additions to a content-security policy (see content_policy.h). Splits the
// policy into directives and the changed directives into sources; allocates
// those pieces and the result only.
#include "shell/context/content_policy.h"

#include <string_view>
#include <vector>

#include "engine/core/text.h"

namespace gearloom {

namespace {

// Adds script and style sources to a policy string. The policy is split at semicolons into
// directives, the one to change is split into tokens, merged with the additions, and everything is
// joined again. The split pieces are views into the text they came from, so that text must stay
// alive and unchanged while they are used.
bool is_policy_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

std::string_view trim_policy_space(std::string_view text) {
  while (!text.empty() && is_policy_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_policy_space(text.back())) text.remove_suffix(1);
  return text;
}

// The non-empty directives of a policy, trimmed.
std::vector<std::string_view> split_directives(std::string_view text) {
  std::vector<std::string_view> pieces;
  while (true) {
    const std::size_t end = text.find(';');
    // Without a further semicolon, end is npos and substr takes all the remaining text, so the
    // last directive needs no terminator.
    const std::string_view piece = trim_policy_space(text.substr(0, end));
    if (!piece.empty()) pieces.push_back(piece);
    if (end == std::string_view::npos) return pieces;
    text.remove_prefix(end + 1);
  }
}

std::vector<std::string_view> split_tokens(std::string_view text) {
  std::vector<std::string_view> tokens;
  std::size_t at = 0;
  while (at < text.size()) {
    while (at < text.size() && is_policy_space(text[at])) ++at;
    const std::size_t start = at;
    while (at < text.size() && !is_policy_space(text[at])) ++at;
    if (at > start) tokens.push_back(text.substr(start, at - start));
  }
  return tokens;
}

// Only the token is lowered, so the keyword passed in must already be lower case.
bool is_keyword(std::string_view token, std::string_view lower_keyword) {
  return ascii_lower(token) == lower_keyword;
}

bool contains(const std::vector<std::string_view>& tokens, std::string_view token) {
  for (std::string_view held : tokens) {
    // Compared exactly, since the base64 part of a hash source is case-sensitive.
    if (held == token) return true;
  }
  return false;
}

// `name` with 'self' first unless it is there, its sources (without a
// 'none', which no longer applies) and the additions it lacks.
std::string merged_directive(std::string_view name, std::span<const std::string_view> sources,
                             std::span<const std::string_view> additions) {
  std::vector<std::string_view> kept;
  bool has_self = false;
  for (std::string_view source : sources) {
    if (is_keyword(source, "'none'")) continue;
    has_self = has_self || is_keyword(source, "'self'");
    kept.push_back(source);
  }
  // A script-src replaces default-src for scripts, so a new one without 'self' would block the
  // page's own script files. For example, "script-src 'none'" plus one hash becomes "script-src
  // 'self'" followed by that hash.
  if (!has_self) kept.insert(kept.begin(), "'self'");
  for (std::string_view addition : additions) {
    // Checking against the growing list also drops repeats within the additions.
    if (!contains(kept, addition)) kept.push_back(addition);
  }
  std::string out(name);
  for (std::string_view source : kept) {
    out += ' ';
    out += source;
  }
  return out;
}

// Replaces the directive called `name` (or appends one) with its merged form.
void add_to_directive(std::vector<std::string>& directives, std::string_view name,
                      std::span<const std::string_view> additions) {
  // Without this return, a directive with nothing to add would still gain 'self' and lose 'none'.
  if (additions.empty()) return;
  for (std::string& directive : directives) {
    const std::vector<std::string_view> tokens = split_tokens(directive);
    if (!is_keyword(tokens.front(), name)) continue;
    // The tokens view the string being replaced; the merged text is built in full before the
    // assignment, and the tokens are not used after it.
    directive = merged_directive(tokens.front(), std::span(tokens).subspan(1), additions);
    // Only the first directive of a name is changed, as browsers ignore later duplicates.
    return;
  }
  directives.push_back(merged_directive(name, {}, additions));
}

}  // namespace

std::string add_policy_sources(std::string_view policy,
                               std::span<const std::string_view> script_sources,
                               std::span<const std::string_view> style_sources) {
  // With nothing to add, the policy comes back byte for byte; otherwise empty directives vanish
  // and the separators become "; ".
  if (script_sources.empty() && style_sources.empty()) return std::string(policy);
  std::vector<std::string> directives;
  for (std::string_view piece : split_directives(policy)) directives.emplace_back(piece);
  add_to_directive(directives, "script-src", script_sources);
  add_to_directive(directives, "style-src", style_sources);
  std::string out;
  for (const std::string& directive : directives) {
    if (!out.empty()) out += "; ";
    out += directive;
  }
  return out;
}

}  // namespace gearloom
