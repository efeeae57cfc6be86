// The Data Viewer XML log reader on any text: a log it reads has the shape
// every log promises and keeps no private field.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/logs/xmllog.h"
#include "tests/fuzz/log_shape.h"

using namespace gearloom;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Result<XmlLog> read = read_xml_log("ride.xml", fuzz::input_text(data, size));
  if (!read) {
    fuzz::require(!read.error().empty(), "a refused XML log has no message");
    return 0;
  }
  fuzz::require_log_shape(read.value().data);
  for (const std::string& channel : read.value().data.channels) {
    fuzz::require(!is_private_field(channel), "an XML log kept a private field");
  }
  return 0;
}
