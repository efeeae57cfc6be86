// Imported logs: telling an XML export from a delimited text.
#include "engine/logs/log.h"

#include "engine/core/text.h"

namespace gearloom {

bool looks_like_xml(std::string_view text) {
  constexpr std::string_view kBom = "\xEF\xBB\xBF";
  while (text.starts_with(kBom)) text.remove_prefix(kBom.size());
  text = trim_ws_start(text);
  return !text.empty() && text.front() == '<';
}

}  // namespace gearloom
