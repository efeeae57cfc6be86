// The rules of the tune-session document, checked before it is shown or sent:
// every broken rule becomes one Problem, in the order the rules are met.
// The check reads the document only, walks every element of every list (also
// past a list's size limit), never stops early and never fails. Linear in the
// document: ids seen and tables are looked up in hash tables.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/session/tune_session.h"

namespace gearloom {

// One broken rule: a path into the document ("$.tables[2].rows.breakpoints")
// and the rule's keyword ("strictly_increasing").
struct Problem {
  std::string path;
  std::string problem;
};

// Every broken rule of the document, in the order the rules run: schema,
// version-bound members, header and bike, list sizes, tables, changes, flags,
// logs, filters and limits, summary. Empty for a valid document.
std::vector<Problem> validate_tune_session(const TuneSession& session);

// The sources a change may name, and those an advance must name.
bool is_change_source(std::string_view source);
bool is_advance_source(std::string_view source);

// An ASCII letter or digit, "_", ".", ":" or "-".
bool is_session_id_char(char c);

// 1 to 48 bytes, each an id character.
bool is_session_id(std::string_view text);

// The text's words: cut at every byte that is not an ASCII letter, digit or
// "_", each piece lower-cased (ASCII letters only); empty pieces dropped.
std::vector<std::string> split_words(std::string_view text);

// Whether one of the text's words is gps, lat, lon, lng, latitude,
// longitude, position or location ("GPS Lat" does, "gps_lat" does not).
bool names_location(std::string_view text);

}  // namespace gearloom
