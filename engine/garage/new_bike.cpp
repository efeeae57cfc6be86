// Reading the new-bike form.
#include "engine/garage/new_bike.h"

#include <array>
#include <string_view>

#include "engine/core/json_read.h"
#include "engine/garage/form_read.h"

namespace gearloom {
namespace {

// Turns a JSON form into a NewBike: read_new_bike hands each value to read_field by its field
// number, then refuses a form that lacks a required field. These enumerators are the numbers
// shared by the name table, the switch and the presence flags, so their order must match kFields:
// kGears is 6 and "gears" is the seventh name.
enum NewBikeField : std::size_t {
  kName,
  kMake,
  kModel,
  kYear,
  kLibId,
  kPrimary,
  kGears,
  kFront,
  kRear,
  kStockFront,
  kStockRear,
  kTire,
  kRedline,
  kChain,
  kOctane,
  kTireCirc,
  kEcuPartNumber,
  kWrtVersion,
  kLogBox,
};

// A name out of place here would send its value to another member, so a new field goes at the same
// position in the enum and in this list.
constexpr std::array<std::string_view, 19> kFields = {
    "name",   "make",         "model",           "year",        "lib_id", "primary", "gears",
    "front",  "rear",         "stock_front",     "stock_rear",  "tire",   "redline", "chain",
    "octane", "tire_circ_mm", "ecu_part_number", "wrt_version", "log_box"};

constexpr FormShape kShape{"struct NewBike", kFields, kGears};

// The reader chosen decides whether null is accepted: `gears` takes the plain list reader and
// refuses it, while `tire` takes the optional one. The default case reads kLogBox, so a field
// added to the enum without its own case would overwrite log_box.
std::optional<Error> read_field(NewBike& bike, std::size_t field, const Json& value) {
  switch (field) {
    case kName:
      return take_field(read_optional_text(value), bike.name);
    case kMake:
      return take_field(read_text(value), bike.make);
    case kModel:
      return take_field(read_text(value), bike.model);
    case kYear:
      return take_field(read_optional_i64(value), bike.year);
    case kLibId:
      return take_field(read_optional_text(value), bike.lib_id);
    case kPrimary:
      return take_field(read_optional_f64(value), bike.primary);
    case kGears:
      return take_field(read_f64_list(value), bike.gears);
    case kFront:
      return take_field(read_optional_f64(value), bike.front);
    case kRear:
      return take_field(read_optional_f64(value), bike.rear);
    case kStockFront:
      return take_field(read_optional_f64(value), bike.stock_front);
    case kStockRear:
      return take_field(read_optional_f64(value), bike.stock_rear);
    case kTire:
      return take_field(read_optional_f64_list(value), bike.tire);
    case kRedline:
      return take_field(read_optional_f64(value), bike.redline);
    case kChain:
      return take_field(read_optional_text(value), bike.chain);
    case kOctane:
      return take_field(read_optional_f64(value), bike.octane);
    case kTireCirc:
      return take_field(read_optional_f64(value), bike.tire_circ_mm);
    case kEcuPartNumber:
      return take_field(read_optional_text(value), bike.ecu_part_number);
    case kWrtVersion:
      return take_field(read_optional_text(value), bike.wrt_version);
    default:
      return take_field(read_optional_text(value), bike.log_box);
  }
}

}  // namespace

Result<NewBike> read_new_bike(const Json& value) {
  NewBike bike;
  Result<std::vector<bool>> present =
      read_form(value, kShape,
                [&bike](std::size_t field, const Json& v) { return read_field(bike, field, v); });
  if (!present) return std::move(present).take_error();
  // An absent make and an empty one both leave bike.make empty, so the flags decide. With both
  // required fields absent, the error names `make`.
  if (!present.value()[kMake]) return make_error("missing field `make`");
  if (!present.value()[kModel]) return make_error("missing field `model`");
  return bike;
}

}  // namespace gearloom
