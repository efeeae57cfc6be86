// The rules of the tune-session document, checked before it is shown or sent:
// every broken rule becomes one Problem, in the order the rules are met.
#pragma once

#include <string>
#include <vector>

#include "engine/session/tune_session.h"

namespace gearloom {

// One broken rule: a path into the document ("$.tables[2].rows.breakpoints")
// and the rule's keyword ("strictly_increasing").
struct Problem {
  std::string path;
  std::string problem;
};

}  // namespace gearloom
