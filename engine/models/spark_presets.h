// The spark presets: the built-in document "spark-presets.json" of well-known
// sport-bike engines (bore, stroke, compression, rev limit, idle speed and
// published timing points), each with a note on where its figures come from,
// and the engine model made from one preset. The document is parsed anew on
// every use; nothing is cached. A document that does not parse is a
// programming error: parse_spark_presets throws std::logic_error, and the
// operation that asked is abandoned.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/result.h"
#include "engine/models/engine_model.h"

namespace gearloom {

// Figures from a second source that fill the gaps of a preset.
struct Spec {
  std::optional<double> bore;
  std::optional<double> stroke;
  std::optional<double> cr;
  std::optional<double> redline;
  std::string src;  // where these figures come from
};

struct TimingPoint {
  double rpm = 0.0;
  double deg = 0.0;
};

struct Preset {
  std::string id;    // unique in the list
  std::string name;  // "make model (years)", optionally " — remark"
  std::optional<double> bore;
  std::optional<double> stroke;
  std::optional<double> cr;
  std::optional<double> cyl;
  std::optional<double> redline;
  std::optional<double> idle;  // rpm
  std::optional<std::string> fuel;
  std::optional<std::vector<TimingPoint>> timing;  // rising rpm
  std::optional<Spec> spec;
  std::optional<std::string> src_note;
};

// The bytes of the built-in document.
std::string_view embedded_spark_presets_text();

// The presets of a document text, in document order, or the reader's error.
// A document whose list is empty does not read: the first preset is the
// fallback engine.
Result<std::vector<Preset>> read_spark_presets(std::string_view text);

// The presets of the text (the built-in document by default). Throws
// std::logic_error "spark presets: {}" when it does not read.
std::vector<Preset> parse_spark_presets(std::string_view text = embedded_spark_presets_text());

// The engine model of a preset with no modifications; `first` is the first
// preset of the document, whose figures fill what the preset and its spec
// lack. The operating point is 9000 rpm at full throttle.
EngineModel engine_model_from_preset(const Preset& preset, const Preset& first);

}  // namespace gearloom
