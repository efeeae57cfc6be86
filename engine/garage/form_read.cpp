// The record reader of the bike forms.
#include "engine/garage/form_read.h"

#include "engine/core/fmt.h"
#include "engine/core/json_read.h"

namespace gearloom {
namespace {

// The result is indexed by the field's place in `shape.fields`, not by the order of members in the
// object. When an error ends the loop, `read_field` has already run for earlier members, so
// whatever it stored stays stored.
Result<std::vector<bool>> read_object_form(const Json& object, const FormShape& shape,
                                           const FormFieldReader& read_field) {
  std::vector<bool> present(shape.fields.size(), false);
  for (auto it = object.begin(); it != object.end(); ++it) {
    const std::string& name = it.key();
    for (std::size_t field = 0; field < shape.fields.size(); ++field) {
      if (shape.fields[field] != name) continue;
      // A discarded value marks a repeated member. It is tested before `read_field`, which would
      // otherwise answer with an error about the value's kind.
      if (it->is_discarded()) return make_error("duplicate field `" + name + "`");
      if (std::optional<Error> error = read_field(field, *it)) return std::move(*error);
      present[field] = true;
      break;
    }
  }
  return present;
}

Result<std::vector<bool>> read_array_form(const Json& array, const FormShape& shape,
                                          const FormFieldReader& read_field) {
  const std::size_t count = shape.fields.size();
  std::vector<bool> present(count, true);
  for (std::size_t field = 0; field < count; ++field) {
    if (field < array.size()) {
      if (std::optional<Error> error = read_field(field, array[field])) return std::move(*error);
      continue;
    }
    // With three fields and `defaulted_in_array` 2, a two-element array ends here with field 2
    // marked absent, while a one-element array fails at field 1 with "invalid length 1". An unset
    // default never equals `field`.
    if (field == array.size() && shape.defaulted_in_array == field) {
      present[field] = false;
      continue;
    }
    return make_error("invalid length " + fmt_uint(field) + ", expected " +
                      std::string(shape.record) + " with " + fmt_uint(count) + " elements");
  }
  // Surplus elements are refused only after every field is read, so a bad value among the fields
  // answers first.
  if (array.size() > count) {
    return make_error("invalid length " + fmt_uint(array.size()) +
                      ", expected fewer elements in array");
  }
  return present;
}

}  // namespace

Result<std::vector<bool>> read_form(const Json& value, const FormShape& shape,
                                    const FormFieldReader& read_field) {
  if (value.is_object()) return read_object_form(value, shape, read_field);
  if (value.is_array()) return read_array_form(value, shape, read_field);
  return type_error(value, shape.record);
}

Result<std::optional<std::int64_t>> read_optional_i64(const Json& value) {
  if (value.is_null()) return std::optional<std::int64_t>();
  if (std::optional<std::int64_t> whole = whole_i64(value)) return whole;
  // A whole number too large for the type, such as 9223372036854775808, is a wrong value rather
  // than a wrong kind.
  if (value.is_number_unsigned()) return make_error(invalid_value_text(value, "i64"));
  return type_error(value, "i64");
}

Result<std::optional<std::vector<double>>> read_optional_f64_list(const Json& value) {
  // Null is answered here because the list reader below handles only the value itself; its error
  // passes on unchanged.
  if (value.is_null()) return std::optional<std::vector<double>>();
  Result<std::vector<double>> list = read_f64_list(value);
  if (!list) return std::move(list).take_error();
  return std::optional<std::vector<double>>(std::move(list).value());
}

}  // namespace gearloom
