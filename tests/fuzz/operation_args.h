// The operations the operations target runs with arguments made from input
// bytes: every analysis and engine-model operation with its settings drawn
// by settings_json.h, the slot picked among the pasted tables, and the
// operations around them (policy, bases, knock and log resets, copy-out,
// axes, recorded tables, the ECU variant).
#pragma once

#include <array>
#include <cstddef>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/fmt.h"
#include "engine/core/json.h"
#include "engine/ops/state.h"
#include "tests/fuzz/byte_reader.h"
#include "tests/fuzz/settings_json.h"

namespace gearloom::fuzz {

namespace operation_args_detail {

// A pasted table's slot: mostly one of the kind the operation works on (any
// when none is pasted), now and then any table's, or one that holds none.
inline std::string slot_choice(ByteReader& in, const EngineState& state,
                               std::optional<TableKind> kind = std::nullopt) {
  // One byte is drawn on every path, so the draws that follow start at the same place whether or
  // not a table is pasted.
  const std::uint8_t v = in.byte();
  if (state.tables.empty() || v == 255) return "unknown/ignition/-";
  std::vector<const std::string*> fitting;
  for (const auto& [name, slot] : state.tables) {
    // A byte from 224 to 254 lets every table in, whatever its kind, so an operation now and then
    // meets a table it is not meant for. The test for a missing kind has to come first, since the
    // last comparison dereferences it.
    if (!kind || v >= 224 ||
        find_profile_table_kind(state.profile.tables, slot.table_id) == *kind) {
      // The pointers refer to keys held by the state, which stays unchanged until the chosen name
      // is copied into the return value.
      fitting.push_back(&name);
    }
  }
  // With no table of the wanted kind, all are offered. At least one is pasted by this point, so
  // the remainder below never divides by zero.
  if (fitting.empty()) {
    for (const auto& [name, slot] : state.tables) fitting.push_back(&name);
  }
  // With three fitting tables a byte of 7 picks the second, as 7 % 3 is 1.
  return *fitting[v % fitting.size()];
}

// When make_record gives nothing the key is left out altogether, so the operation sees a missing
// argument, not a null one.
inline void put_record(Json& args, std::string_view key, ByteReader& in,
                       std::span<const FieldSpec> fields) {
  if (std::optional<Json> record = make_record(in, fields)) args[std::string(key)] = *record;
}

// Bytes from 240 up become an odd value in place of a text. The 240 bytes below divide evenly
// among the three, four or five texts of the lists used here; with three texts, 200 picks the
// last, as 200 % 3 is 2. The list must not be empty, because its size is the divisor.
inline Json text_choice(ByteReader& in, std::span<const std::string_view> texts) {
  const std::uint8_t v = in.byte();
  if (v >= 240) return settings_detail::odd_value(v);
  return std::string(texts[v % texts.size()]);
}

// No kind is passed, so each pasted table is as fitting as the next for the operations that use
// this.
inline Json slot_args(ByteReader& in, const EngineState& state) {
  return Json{{"slot", slot_choice(in, state)}};
}

// The slot's byte is read before the settings' bytes. Swapping the two would give a saved input
// another meaning.
inline Json with_config(ByteReader& in, const EngineState& state, TableKind kind,
                        std::span<const FieldSpec> fields) {
  Json args = Json{{"slot", slot_choice(in, state, kind)}};
  put_record(args, "config", in, fields);
  return args;
}

inline Json fuel_analyze(ByteReader& in, const EngineState& state) {
  static constexpr std::array<std::string_view, 3> kLoads = {"iap", "tps", "rpm"};
  Json args = Json{{"slot", slot_choice(in, state, TableKind::fuel)}};
  args["load"] = text_choice(in, kLoads);
  put_record(args, "filters", in, kFilterFields);
  put_record(args, "config", in, kFuelFields);
  // The low two bits say where the target comes from: 0 or 1 gives a number alone, 2 a table slot
  // alone and 3 both, so at least one target is present.
  const std::uint8_t target = in.byte();
  if ((target & 3) != 2) {
    const std::uint8_t afr = in.byte();
    // Below 192 the byte maps to an even scale: 0 gives 11.0, 100 gives 14.0 and 191 gives 16.73.
    // The remaining quarter of the bytes goes through number_setting.
    args["target_afr"] = afr < 192 ? Json(11.0 + 0.03 * afr) : number_setting(in, 13.0);
  }
  if ((target & 3) >= 2) args["target_slot"] = slot_choice(in, state, TableKind::target_afr);
  return args;
}

// This maker and the three after it differ just in table kind and field list. They are separate
// functions because kMadeOperations holds plain function pointers, which can't carry those two
// along.
inline Json smooth_propose(ByteReader& in, const EngineState& state) {
  return with_config(in, state, TableKind::fuel, kSmoothFields);
}
inline Json ignition_check(ByteReader& in, const EngineState& state) {
  return with_config(in, state, TableKind::ignition, kIgnitionFields);
}
inline Json etv_check(ByteReader& in, const EngineState& state) {
  return with_config(in, state, TableKind::etv, kEtvFields);
}
inline Json afr_target_suggest(ByteReader& in, const EngineState& state) {
  return with_config(in, state, TableKind::target_afr, kAfrTargetFields);
}

inline Json ignition_advance(ByteReader& in, const EngineState& state) {
  Json args = with_config(in, state, TableKind::ignition, kIgnitionAdvanceFields);
  // One byte sets three independent things. The low five bits must all be zero for an observed
  // run, 8 bytes in 256, and such a run counts towards kMaxLargeRuns. The top bit sets same_tune,
  // and the two bits between choose log_tune, which both 0x00 and 0x60 leave out. So 0xA0 gives an
  // observed run with same_tune and a log_tune of "other"; the two tune arguments may disagree.
  const std::uint8_t mode = in.byte();
  if ((mode & 0x1F) == 0) args["observed"] = true;
  if ((mode & 0x80) != 0) args["same_tune"] = true;
  if ((mode & 0x60) == 0x20) args["log_tune"] = "other";
  if ((mode & 0x60) == 0x40) args["log_tune"] = "same";
  return args;
}

// Starting from Json::object() keeps the arguments an object even when no config is drawn; a
// default Json would be null. The state is taken just to fit ArgsMaker.
inline Json gears_estimate(ByteReader& in, const EngineState&) {
  Json args = Json::object();
  put_record(args, "config", in, kGearFields);
  return args;
}

inline Json torque_curves(ByteReader& in, const EngineState&) {
  Json args = Json::object();
  put_record(args, "config", in, kTorqueFields);
  return args;
}

inline Json spark_select(ByteReader& in, const EngineState&) {
  static constexpr std::array<std::string_view, 5> kPresets = {"auto", "", "cbrrrr", "zx10",
                                                               "nope"};
  static constexpr std::array<std::string_view, 5> kFuels = {"gas91", "e85", "race100", "",
                                                             "kerosene"};
  Json args = Json::object();
  // Each bit adds one argument on its own, so 0 leaves the object empty, 5 gives a preset and a
  // safety, and 7 gives all three.
  const std::uint8_t present = in.byte();
  if ((present & 1) != 0) args["preset"] = text_choice(in, kPresets);
  if ((present & 2) != 0) args["fuel"] = text_choice(in, kFuels);
  if ((present & 4) != 0) args["safety"] = number_setting(in, 2.0);
  return args;
}

// The rpm is present in every request; the five low bits of the next byte add the rest one by one.
// A byte of 17 adds tps and ect.
inline Json spark_estimate(ByteReader& in, const EngineState&) {
  Json args = {{"rpm", number_setting(in, 9000.0)}};
  const std::uint8_t present = in.byte();
  if ((present & 1) != 0) args["tps"] = number_setting(in, 100.0);
  if ((present & 2) != 0) args["kpa"] = number_setting(in, 90.0);
  if ((present & 4) != 0) args["afr"] = number_setting(in, 13.0);
  if ((present & 8) != 0) args["iat"] = number_setting(in, 30.0);
  if ((present & 16) != 0) args["ect"] = number_setting(in, 90.0);
  return args;
}

// The time and id are fixed texts, not a clock's, so the same input makes the same request each
// time. The second bit replaces the time with a text that is no timestamp.
inline Json halvex_session(ByteReader& in, const EngineState& state) {
  Json args = {{"created_at", "2026-01-02T03:04:05Z"}, {"session_id", "s-1"}};
  const std::uint8_t present = in.byte();
  if ((present & 1) != 0) args["table_slot"] = slot_choice(in, state);
  if ((present & 2) != 0) args["created_at"] = "yesterday";
  return args;
}

inline Json halvex_request(ByteReader& in, const EngineState& state) {
  static constexpr std::array<std::string_view, 4> kZones = {"UTC", "Europe/Berlin",
                                                             "America/Chicago", "utc"};
  static constexpr std::array<std::string_view, 4> kChiefs = {"Doc", " pit boss ", "Pit  Boss",
                                                              "Nobody"};
  // The session's arguments and their bytes come first; the request then adds its own keys to the
  // same object.
  Json args = halvex_session(in, state);
  args["tz"] = text_choice(in, kZones);
  const std::uint8_t present = in.byte();
  if ((present & 1) != 0) args["crew_chief"] = text_choice(in, kChiefs);
  if ((present & 2) != 0) args["question"] = "Why did this cell change?";
  if ((present & 4) != 0) {
    args["focus"] =
        Json{{"changeIds", Json::array({"c" + fmt_uint(1 + in.below(8))})}, {"tableId", "ign"}};
  }
  return args;
}

inline Json session_format(ByteReader& in, const EngineState&) {
  const std::uint8_t v = in.byte();
  // A remainder of 3 passes the other six bits to odd_value, so 23 hands it 5. Otherwise the
  // lowest bit decides: remainders 0 and 2 give false and 1 gives true.
  return Json{{"v2", v % 4 == 3 ? settings_detail::odd_value(v >> 2) : Json((v & 1) != 0)}};
}

// This draws no bytes, so the input's next byte is left for whatever follows.
inline Json no_args(ByteReader&, const EngineState&) { return Json::object(); }

inline Json log_set_map(ByteReader& in, const EngineState&) {
  Json map = Json::object();
  for (const char* role : {"rpm", "iap", "tps", "afr", "coolant", "gear", "clutch"}) {
    const std::uint8_t v = in.byte();
    // A quarter of the bytes leave the role null; the others name a column from 0 to 13, so 100
    // gives 2. Nothing stops two roles from naming the same column.
    map[role] = v >= 192 ? Json(nullptr) : Json(static_cast<std::uint64_t>(v % 14));
  }
  return Json{{"index", static_cast<std::uint64_t>(in.below(3))}, {"map", std::move(map)}};
}

// Axes as the rider types them, about as long as the table's sides.
inline Json table_set_axes(ByteReader& in, const EngineState& state) {
  // The slot is drawn first because the lengths below may be taken from the table it names.
  Json args = slot_args(in, state);
  // The low three bits give 1 to 8 rows and the next three 1 to 8 columns: 19 gives 4 rows and 3
  // columns. When either top bit is set and the slot holds a table, that table's own sides replace
  // them.
  const std::uint8_t shape = in.byte();
  std::size_t rows = 1 + shape % 8;
  std::size_t cols = 1 + (shape >> 3) % 8;
  if (const auto slot = state.tables.find(args["slot"].get<std::string>());
      slot != state.tables.end() && (shape & 0xC0) != 0) {
    rows = slot->second.pasted.rows;
    cols = slot->second.pasted.cols;
  }
  std::string row_text;
  std::string col_text;
  // The values add up, so an axis never falls, but a zero byte repeats the value before it: bytes
  // 5, 0 and 20 give 550, 550 and 750. At most 40 values are written per axis, one byte each.
  double at = 500.0;
  for (std::size_t r = 0; r < rows && r < 40; ++r) {
    at += 10.0 * in.byte();
    row_text += fmt_num(at) + "\t";
  }
  at = 0.0;
  // Columns climb from 0 in steps of at most 127.5 and are parted by commas where rows use tabs.
  // Both texts end with a delimiter after the last value.
  for (std::size_t c = 0; c < cols && c < 40; ++c) {
    at += 0.5 * in.byte();
    col_text += fmt_num(at) + ",";
  }
  args["row"] = row_text;
  args["col"] = col_text;
  return args;
}

// The slot plays no part here. Each such request counts as a large run in operation_caps.h,
// whatever table it names.
inline Json load_recorded(ByteReader& in, const EngineState&) {
  static constexpr std::array<std::string_view, 4> kIds = {"ignition", "fuel_iap", "etv",
                                                           "ignition_maps2"};
  return Json{{"table_id", text_choice(in, kIds)}};
}

inline Json set_variant(ByteReader& in, const EngineState&) {
  static constexpr std::array<std::string_view, 4> kVariants = {"unknown", "A31", "A81", "A82"};
  return Json{{"variant", text_choice(in, kVariants)}};
}

}  // namespace operation_args_detail

using ArgsMaker = Json (*)(ByteReader&, const EngineState&);

// The name must match the maker's arguments, since nothing else ties them together. The size of
// kMadeOperations is written out by hand: a size above the number of entries would leave a null
// maker at the end, which must not be called.
struct MadeOperation {
  std::string_view name;
  ArgsMaker make;
};

// The analyses come twice, so that an input reaches them more often.
inline constexpr std::array<MadeOperation, 36> kMadeOperations = {{
    {"fuel.analyze", operation_args_detail::fuel_analyze},
    {"smooth.propose", operation_args_detail::smooth_propose},
    {"ignition.check", operation_args_detail::ignition_check},
    {"etv.check", operation_args_detail::etv_check},
    {"afr_target.suggest", operation_args_detail::afr_target_suggest},
    {"ignition.advance", operation_args_detail::ignition_advance},
    {"gears.estimate", operation_args_detail::gears_estimate},
    {"torque.curves", operation_args_detail::torque_curves},
    {"fuel.analyze", operation_args_detail::fuel_analyze},
    {"smooth.propose", operation_args_detail::smooth_propose},
    {"ignition.check", operation_args_detail::ignition_check},
    {"etv.check", operation_args_detail::etv_check},
    {"afr_target.suggest", operation_args_detail::afr_target_suggest},
    {"ignition.advance", operation_args_detail::ignition_advance},
    {"gears.estimate", operation_args_detail::gears_estimate},
    {"torque.curves", operation_args_detail::torque_curves},
    {"spark.select", operation_args_detail::spark_select},
    {"spark.estimate", operation_args_detail::spark_estimate},
    {"spark.table", operation_args_detail::no_args},
    {"spark.presets", operation_args_detail::no_args},
    {"halvex.session", operation_args_detail::halvex_session},
    {"halvex.request", operation_args_detail::halvex_request},
    {"halvex.copy", operation_args_detail::no_args},
    {"ignition.policy", operation_args_detail::no_args},
    {"ignition.session_format", operation_args_detail::session_format},
    {"ignition.reset_base", operation_args_detail::slot_args},
    {"knock.status", operation_args_detail::no_args},
    {"knock.clear", operation_args_detail::no_args},
    {"log.clear", operation_args_detail::no_args},
    {"log.set_map", operation_args_detail::log_set_map},
    {"approval.reset_table", operation_args_detail::slot_args},
    {"table.copy_out", operation_args_detail::slot_args},
    {"table.set_axes", operation_args_detail::table_set_axes},
    {"table.load_recorded", operation_args_detail::load_recorded},
    {"garage.set_variant", operation_args_detail::set_variant},
    {"session.export", operation_args_detail::no_args},
}};

}  // namespace gearloom::fuzz
