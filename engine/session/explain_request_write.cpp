// The explanation request's written forms.
#include "engine/session/explain_request_write.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/session/tune_session_encode.h"
#include "engine/session/tune_session_write.h"

namespace gearloom {

namespace {

// Writes an explanation request in two forms, as a Json value and as compact text, and checks a
// written request for unknown member names. Both writers leave out optional members without a
// value instead of writing null, and both nest the session through its own writer. This list must
// name every member they write: one added there but not here would be reported as unexpected.
constexpr std::array<std::string_view, 8> kRequestFields = {
    "schema", "session", "question", "focus", "crew_chief", "tz", "attempt", "rejected_numbers"};

Json write_focus(const Focus& focus) {
  Json out = Json::object();
  if (!focus.change_ids.empty()) out["changeIds"] = focus.change_ids;
  if (!focus.flag_ids.empty()) out["flagIds"] = focus.flag_ids;
  // Tested for presence only, so an empty table id is still written, unlike an empty list.
  if (focus.table_id) out["tableId"] = *focus.table_id;
  return out;
}

void encode_texts(CompactWriter& w, std::string_view key, const std::vector<std::string>& texts) {
  w.key(key);
  w.begin_array();
  for (const std::string& text : texts) w.string(text);
  w.end_array();
}

void encode_focus(CompactWriter& w, const Focus& focus) {
  w.begin_object();
  if (!focus.change_ids.empty()) encode_texts(w, "changeIds", focus.change_ids);
  if (!focus.flag_ids.empty()) encode_texts(w, "flagIds", focus.flag_ids);
  if (focus.table_id) {
    w.key("tableId");
    w.string(*focus.table_id);
  }
  w.end_object();
}

}  // namespace

Json write_explain_request(const ExplainRequest& request) {
  return write_explain_request_around(request, write_tune_session(request.session));
}

// Takes the session by value and moves it in, so a caller that needs only the member names can
// pass a small placeholder value.
Json write_explain_request_around(const ExplainRequest& request, Json session) {
  Json out = {{"schema", request.schema},
              {"session", std::move(session)},
              {"tz", request.tz},
              {"attempt", static_cast<std::uint64_t>(request.attempt)}};
  if (request.question) out["question"] = *request.question;
  // A focus that is present but names nothing is still written, as {}.
  if (request.focus) out["focus"] = write_focus(*request.focus);
  if (request.crew_chief) out["crew_chief"] = *request.crew_chief;
  if (request.rejected_numbers) out["rejected_numbers"] = *request.rejected_numbers;
  return out;
}

std::string encode_explain_request(const ExplainRequest& request) {
  // One writer runs through the whole request, so the order of the calls below is the order of the
  // text. Moving a member changes the compact form but not the value form, whose keys are sorted.
  CompactWriter w;
  w.begin_object();
  w.key("schema");
  w.string(request.schema);
  w.key("session");
  // Written straight into the same writer, without building a Json value of the session first.
  encode_tune_session(w, request.session);
  if (request.question) {
    w.key("question");
    w.string(*request.question);
  }
  if (request.focus) {
    w.key("focus");
    encode_focus(w, *request.focus);
  }
  if (request.crew_chief) {
    w.key("crew_chief");
    w.string(*request.crew_chief);
  }
  w.key("tz");
  w.string(request.tz);
  w.key("attempt");
  w.unsigned_integer(request.attempt);
  if (request.rejected_numbers) {
    w.key("rejected_numbers");
    w.value(*request.rejected_numbers);
  }
  w.end_object();
  return w.take();
}

std::optional<std::string> find_unexpected_request_field(const Json& request) {
  if (!request.is_object()) return std::nullopt;
  for (const auto& [key, value] : request.items()) {
    // A linear scan of eight names; the comparison is exact, so "Schema" counts as unexpected.
    if (std::find(kRequestFields.begin(), kRequestFields.end(), key) == kRequestFields.end()) {
      return key;
    }
  }
  return std::nullopt;
}

}  // namespace gearloom
