// The XML pull reader on its own, walked event by event to the end of the
// input or its error. Every event lies inside the input and comes no earlier
// than the one before; every event but the last consumes input, so the walk
// ends; tags keep the open-element count.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/logs/xml_pull.h"
#include "tests/fuzz/fuzz_support.h"

using namespace gearloom;

namespace {

bool inside(std::string_view piece, std::string_view input) {
  return piece.empty() || (piece.data() >= input.data() &&
                           piece.data() + piece.size() <= input.data() + input.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = fuzz::input_text(data, size);
  XmlPullReader reader(input);
  std::size_t last_position = 0;
  for (std::size_t events = 0;; ++events) {
    fuzz::require(events <= input.size() + 1, "the reader gives more events than input bytes");
    const std::size_t depth_before = reader.depth();
    const XmlEvent& event = reader.next();
    fuzz::require(event.position <= input.size(), "an event lies past the end of the input");
    fuzz::require(event.position >= last_position, "an event lies before the one before it");
    last_position = event.position;
    switch (event.kind) {
      case XmlEventKind::end_of_input:
      case XmlEventKind::error: {
        const XmlEventKind last = event.kind;
        fuzz::require(reader.next().kind == last, "the reader moved on after its end");
        return 0;
      }
      case XmlEventKind::start_tag:
        fuzz::require(reader.depth() == depth_before + 1, "a start tag did not open an element");
        fuzz::require(inside(event.name, input), "a tag name lies outside the input");
        break;
      case XmlEventKind::end_tag:
        fuzz::require(reader.depth() + 1 == depth_before, "an end tag did not close an element");
        fuzz::require(inside(event.name, input), "a tag name lies outside the input");
        break;
      case XmlEventKind::empty_tag:
        fuzz::require(reader.depth() == depth_before, "an empty tag changed the open elements");
        fuzz::require(inside(event.name, input), "a tag name lies outside the input");
        break;
      default:
        fuzz::require(reader.depth() == depth_before, "text or markup changed the open elements");
        break;
    }
    for (const XmlAttribute& attribute : event.attributes) {
      fuzz::require(inside(attribute.name, input), "an attribute name lies outside the input");
    }
  }
}
