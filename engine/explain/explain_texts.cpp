// The privacy notice is kept sentence by sentence and joined on each call.
#include "engine/explain/explain_texts.h"

#include <array>

namespace gearloom {

namespace {

// The order here is the order of the paragraph. Adjacent literals join into one sentence, so each
// piece carries its own blank at the break and only a comma ends a sentence. A lost comma would
// merge two sentences and leave an empty last entry, which adds a trailing blank to the text; the
// count of 12 must follow any sentence added.
constexpr std::array<std::string_view, 12> kPrivacySentences = {
    "When you ask Halvex AI to explain a tune, Gearloom sends what it worked out on your PC to "
    "our coach service, which uses xAI to explain it in plain words.",
    "It sends your bike's model, year and ECU part number, the table profile and software "
    "versions you entered, and the table axes.",
    "It also sends each cell Gearloom changed or flagged (before and after values, the reason, "
    "and the AFR readings and targets behind it), a summary of your logs (channels, length and "
    "sample counts), the filters and limits it applied, your question and your chosen crew chief "
    "name.",
    "We also send your time zone.",
    "We never send bin or tune files, .wrb or .wrl files, raw log data, rider weight, GPS track "
    "or location, VIN, name, email, account details or other Garage records.",
    "Halvex AI only explains figures Gearloom computed.",
    "The service checks every number in the answer against them, in the same unit.",
    "If they don't match, you get no explanation.",
    "Halvex AI never suggests its own values, never changes a cell and never writes to your ECU.",
    "You approve every change and load the tune with Woolich's own software.",
    "xAI processes this data to produce the answer and may keep it for a limited period under "
    "its own terms.",
    "Explanations can be wrong, are not professional tuning advice, and are for closed-course "
    "competition use only.",
};

}  // namespace

std::string format_privacy_text() {
  std::string text;
  for (const std::string_view sentence : kPrivacySentences) {
    // The blank goes before every sentence but the first, so 12 sentences get 11 blanks and none
    // at either end.
    if (!text.empty()) text.push_back(' ');
    text.append(sentence);
  }
  return text;
}

Json list_crew_chiefs() {
  Json names = Json::array();
  // Keeps the list's order, in which the default "Doc" stands at index 12, so a picker has to find
  // it by name and not take the first entry.
  for (const std::string_view name : kCrewChiefs) names.push_back(std::string(name));
  return names;
}

}  // namespace gearloom
