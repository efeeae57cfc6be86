// Log operations: "log.import" reads one log (base64 Log Box bytes, or XML or
// delimited text), maps its channels, grades its AFR channel and appends it,
// refusing bytes that an imported log already has; "log.set_map" replaces
// one log's channel map; "log.clear" drops every log and the knock logs
// aligned to them. Nothing is stored until the reply is complete, so a
// failed import leaves the state as it was.
#include <cmath>
#include <variant>

#include "engine/core/args.h"
#include "engine/core/base64.h"
#include "engine/core/fmt.h"
#include "engine/core/run_together.h"
#include "engine/core/sha256.h"
#include "engine/core/text.h"
#include "engine/logs/log_channels.h"
#include "engine/logs/log_summary.h"
#include "engine/logs/log_text.h"
#include "engine/logs/wrllog.h"
#include "engine/logs/xmllog.h"
#include "engine/ops/api.h"

namespace gearloom {

namespace {

constexpr const char* kNotWrl =
    "This binary file is not a Woolich Log Box .wrl log. Export the log from WRT as XML instead.";

// Below this, a text is fingerprinted and then read on one thread: starting
// a second one would cost more than it saves.
constexpr std::size_t kFingerprintAlongsideFrom = std::size_t{1} << 20;

// A read log, mapped and graded, with its reply so far.
struct ReadLog {
  ImportedLog log;
  Json reply;
};

Json texts_to_json(const std::vector<std::string>& texts) {
  Json out = Json::array();
  for (const std::string& text : texts) out.push_back(text);
  return out;
}

// The members every import reply has.
void map_and_describe(ImportedLog& log, std::string_view format, Json& reply) {
  log.map = auto_map_channels(log.data.channels);
  AfrStatus afr = afr_channel_status(log.data, log.map.afr);
  const std::vector<double>& time = log.data.time;
  reply["afr_note"] = afr.note;
  reply["afr_status"] = afr.status;
  reply["duration_s"] = !time.empty() && std::isfinite(time.back()) ? Json(time.back()) : Json();
  reply["format"] = format;
  reply["headers"] = texts_to_json(log.data.channels);
  reply["map"] = channel_map_to_json(log.map);
  reply["name"] = log.data.name;
  reply["samples"] = static_cast<std::uint64_t>(time.size());
  reply["summary"] = log_timing_to_json(summarize_log(log.data));
}

std::optional<std::string> profile_ecu_id() {
  EcuProfile profile = parse_embedded_profile();
  if (!profile.wrt || !profile.wrt->is_object()) return std::nullopt;
  auto it = profile.wrt->find("ecu_id_public");
  if (it == profile.wrt->end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

Json ecu_match(const std::optional<std::string>& log_id, const std::optional<std::string>& ours) {
  if (!log_id || !ours) return nullptr;
  return log_id->size() == ours->size() && ascii_lower(*log_id) == ascii_lower(*ours);
}

Json wrl_to_json(const WrlLog& wrl, const std::optional<std::string>& ours) {
  Json unmapped = Json::array();
  for (const auto& [name, count] : wrl.undecoded) unmapped.push_back(Json::array({name, count}));
  Json out = Json::object();
  out["blocks"] = wrl.blocks;
  out["dropped_header_fields"] = wrl.dropped_header_fields;
  out["ecu_id"] = wrl.ecu_id ? Json(*wrl.ecu_id) : Json();
  out["ecu_matches_profile"] = ecu_match(wrl.ecu_id, ours);
  out["notes"] = texts_to_json(wrl.notes);
  out["profile_ecu_id"] = ours ? Json(*ours) : Json();
  out["records"] = wrl.records;
  out["truncated_tail_bytes"] = wrl.truncated_tail_bytes;
  out["unmapped"] = std::move(unmapped);
  return out;
}

Json xml_to_json(const XmlLog& xml) {
  Json out = Json::object();
  out["dropped_non_numeric"] = texts_to_json(xml.dropped_non_numeric);
  out["dropped_private"] = xml.dropped_private;
  out["record_element"] = xml.record_element;
  out["record_shape"] = xml.record_shape;
  out["time_channel"] = xml.time_channel ? Json(*xml.time_channel) : Json();
  return out;
}

// The file entry of the bytes received, refused when an imported log has
// the same fingerprint: a second copy of a log would count its samples twice.
Result<FileEntry> check_new_file(const std::vector<ImportedLog>& logs, FileEntry file) {
  for (const ImportedLog& log : logs) {
    if (log.file.sha256 == file.sha256) {
      return make_error(
          fill("{} is already imported (the same file as {})", {file.name, log.file.name}));
    }
  }
  return file;
}

Result<FileEntry> fingerprint_new_file(const std::vector<ImportedLog>& logs, std::string_view name,
                                       std::string_view bytes) {
  return check_new_file(logs, FileEntry{std::string(name), sha256_hex(bytes), bytes.size()});
}

Result<ReadLog> read_wrl_import(const std::vector<ImportedLog>& logs, std::string_view name,
                                std::string_view b64) {
  Result<std::string> bytes = decode_base64(trim_ws(b64));
  if (!bytes) return make_error("Bad base64: " + bytes.error());
  if (!is_wrl_log(bytes.value())) return make_error(kNotWrl);
  Result<FileEntry> file = fingerprint_new_file(logs, name, bytes.value());
  if (!file) return std::move(file).take_error();
  Result<WrlLog> wrl = read_wrl_log(name, bytes.value());
  if (!wrl) return std::move(wrl).take_error();

  ReadLog read;
  read.log.data = std::move(wrl.value().data);
  read.log.file = std::move(file.value());
  map_and_describe(read.log, "wrl", read.reply);
  read.reply["wrl"] = wrl_to_json(wrl.value(), profile_ecu_id());
  return read;
}

// The samples of an XML or delimited text log, with the reply's "xml".
Result<ReadLog> read_log_text(std::string_view name, std::string_view text) {
  ReadLog read;
  if (looks_like_xml(text)) {
    Result<XmlLog> xml = read_xml_log(name, text);
    if (!xml) return std::move(xml).take_error();
    read.reply["xml"] = xml_to_json(xml.value());
    read.log.data = std::move(xml.value().data);
  } else {
    TextLogRead parsed = read_text_log(name, text);
    if (const TextLogError* error = std::get_if<TextLogError>(&parsed)) {
      return make_error(text_log_error_text(*error));
    }
    read.reply["xml"] = nullptr;
    read.log.data = std::move(std::get<LogData>(parsed));
  }
  return read;
}

// A long log's fingerprint (some 40 ms for an hour's ride) is taken on a
// thread of its own while its samples are read. The answer is the one the
// fingerprint first, then the reading, would give: a second copy of a log is
// refused whatever its samples.
Result<ReadLog> read_text_import(const std::vector<ImportedLog>& logs, std::string_view name,
                                 std::string_view text) {
  FileEntry entry{std::string(name), std::string(), text.size()};
  Result<ReadLog> read = make_error("");
  const auto fingerprint = [&] { entry.sha256 = sha256_hex(text); };
  const auto read_samples = [&] { read = read_log_text(name, text); };
  if (text.size() >= kFingerprintAlongsideFrom) {
    run_together({read_samples, fingerprint});
  } else {
    fingerprint();
    read_samples();
  }
  Result<FileEntry> file = check_new_file(logs, std::move(entry));
  if (!file) return std::move(file).take_error();
  if (!read) return read;
  std::optional<std::string> lambda = add_afr_from_lambda(read.value().log.data);
  read.value().reply["afr_from_lambda"] = lambda ? Json(*lambda) : Json();
  read.value().log.file = std::move(file.value());
  map_and_describe(read.value().log, read.value().reply["xml"].is_null() ? "csv" : "xml",
                   read.value().reply);
  return read;
}

}  // namespace

EngineReply op_log_import(EngineState& state, const Json& args) {
  Result<std::string> name = read_text_arg(args, "name");
  if (!name) return EngineReply::fail(name.error());
  Result<ReadLog> read = make_error("");
  if (const Json* b64 = find_arg(args, "b64"); b64 != nullptr && b64->is_string()) {
    read = read_wrl_import(state.logs, name.value(), b64->get_ref<const std::string&>());
  } else {
    const Json* text = find_arg(args, "text");
    if (text == nullptr || !text->is_string()) {
      return EngineReply::fail(read_text_arg(args, "text").error());
    }
    read = read_text_import(state.logs, name.value(), text->get_ref<const std::string&>());
  }
  if (!read) return EngineReply::fail(read.error());
  state.logs.push_back(std::move(read.value().log));
  return EngineReply::of(std::move(read.value().reply));
}

EngineReply op_log_clear(EngineState& state, const Json& /*args*/) {
  state.logs.clear();
  state.knock_imports.clear();
  return EngineReply::of(Json{{"ok", true}});
}

EngineReply op_log_set_map(EngineState& state, const Json& args) {
  Result<std::size_t> index = read_index_arg(args, "index");
  if (!index) return EngineReply::fail(index.error());
  Result<ChannelMap> map = read_channel_map(find_arg(args, "map"));
  if (!map) return EngineReply::fail(bad_arg("map", map.error()).message);
  if (index.value() >= state.logs.size()) return EngineReply::fail("No such log");
  ImportedLog& log = state.logs[index.value()];
  if (std::optional<std::string> problem =
          check_channel_map(map.value(), log.data.channels.size())) {
    return EngineReply::fail(*problem);
  }
  log.map = map.value();
  return EngineReply::of(Json{{"ok", true}});
}

}  // namespace gearloom
