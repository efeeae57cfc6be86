// The explanation request builder.
#include "engine/explain/explain_request_build.h"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "engine/core/text.h"
#include "engine/explain/crew_chiefs.h"
#include "engine/session/explain_request_write.h"

namespace gearloom {

namespace {

constexpr std::size_t kMaxReportedProblems = 20;
// Counted in Unicode scalars on the trimmed name, so surrounding blanks do not use up the limit.
constexpr std::size_t kMaxCrewChiefChars = 24;

LocalRefusal refuse(std::string_view kind) {
  return LocalRefusal{Json{{"error", kind}, {"local", true}}};
}

// Adds one detail beside "error" and "local", so a caller can tell what failed without parsing the
// kind.
LocalRefusal refuse_with(std::string_view kind, std::string_view key, Json extra) {
  LocalRefusal refusal = refuse(kind);
  refusal.value[std::string(key)] = std::move(extra);
  return refusal;
}

// Every id of the list is one of the ids the items carry.
template <class Item>
bool all_ids_known(const std::vector<std::string>& ids, const std::vector<Item>& items) {
  // An empty list names nothing unknown, so it passes even when the session has no items.
  if (ids.empty()) return true;
  // Holds views of the items' own ids, so the items must stay unchanged while the set is in use.
  // Repeated ids in the list pass.
  std::unordered_set<std::string_view> known;
  known.reserve(items.size());
  for (const Item& item : items) known.insert(item.id);
  return std::all_of(ids.begin(), ids.end(),
                     [&](const std::string& id) { return known.count(id) != 0; });
}

bool focus_is_known(const Focus& focus, const TuneSession& session) {
  if (!all_ids_known(focus.change_ids, session.changes)) return false;
  if (!all_ids_known(focus.flag_ids, session.flags)) return false;
  if (!focus.table_id) return true;
  return std::any_of(session.tables.begin(), session.tables.end(),
                     [&](const TableRef& table) { return table.id == *focus.table_id; });
}

// The crew chief as the request carries it: none for a blank name, the
// list's spelling for a match, or a refusal.
std::variant<std::optional<std::string>, LocalRefusal> canonical_crew_chief(
    const std::optional<std::string>& typed) {
  if (!typed) return std::optional<std::string>();
  // A view into the typed text; the accepted name is copied from the list instead, so nothing
  // returned depends on it.
  const std::string_view name = trim_ws(*typed);
  if (name.empty()) return std::optional<std::string>();
  std::optional<std::string_view> chief;
  // A name over the limit skips the lookup and leaves no match, so it gets the same refusal as an
  // unknown name.
  if (count_scalars(name) <= kMaxCrewChiefChars) chief = find_crew_chief(name);
  if (!chief) {
    return refuse_with("bad_crew_chief", "message",
                       "crew chief must be one of the 20 Corvantis names (24 characters at most)");
  }
  return std::optional<std::string>(std::string(*chief));
}

// Tests the form only and consults no zone database: "America/Chicago" and "UTC" pass, "utc" and
// an empty text do not.
bool is_zone_name(std::string_view tz) {
  return tz == "UTC" || tz.find('/') != std::string_view::npos;
}

}  // namespace

Json problems_to_value(std::span<const Problem> problems) {
  Json out = Json::array();
  for (const Problem& p : problems) out.push_back(Json{{"path", p.path}, {"problem", p.problem}});
  return out;
}

ExplainBuild build_explain_request(TuneSession session, std::optional<std::string> question,
                                   std::optional<Focus> focus,
                                   std::optional<std::string> crew_chief, std::string tz) {
  // Runs first, so the later focus check looks up its ids in a session that has passed the
  // document's rules.
  const std::vector<Problem> problems = validate_tune_session(session);
  if (!problems.empty()) {
    // With 35 problems the first 20 are reported, in the order the check gave them; with 3, all 3.
    const std::size_t kept = std::min(problems.size(), kMaxReportedProblems);
    return refuse_with("bad_session", "errors", problems_to_value(std::span(problems).first(kept)));
  }
  // Exactly 400 scalars still pass, and a missing question is accepted.
  if (question && count_scalars(*question) > kMaxQuestionChars) return refuse("bad_question");
  if (focus && !focus_is_known(*focus, session)) return refuse("bad_focus");
  auto chief = canonical_crew_chief(crew_chief);
  if (auto* refusal = std::get_if<LocalRefusal>(&chief)) return std::move(*refusal);
  if (!is_zone_name(tz)) {
    return refuse_with("bad_tz", "message", "tz must be an IANA zone name such as America/Chicago");
  }

  ExplainRequest request;
  request.schema = std::string(kExplainRequestSchema);
  // The moves wait until the checks that read these arguments are done; from here on only the
  // request holds the values.
  request.session = std::move(session);
  request.question = std::move(question);
  request.focus = std::move(focus);
  // The refusal alternative has already returned above, so this get cannot throw.
  request.crew_chief = std::move(std::get<std::optional<std::string>>(chief));
  request.tz = std::move(tz);
  request.attempt = 1;

  // Needs the assembled request, because it looks at the members as they would be written.
  if (std::optional<std::string> field =
          find_unexpected_request_field(write_explain_request_around(request, nullptr))) {
    return refuse_with("bad_field", "field", *field);
  }
  // Measures the encoded bytes, not characters, so text outside ASCII counts for more. A request
  // of 98304 bytes passes; one of 98305 is refused with its size.
  const std::size_t bytes = encode_explain_request(request).size();
  if (bytes > kMaxRequestBytes) {
    return refuse_with("too_large", "bytes", static_cast<std::uint64_t>(bytes));
  }
  return request;
}

Json finish_explain_request(ExplainRequest request) { return write_explain_request(request); }

}  // namespace gearloom
