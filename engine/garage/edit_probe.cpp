// The field merge's answer for one edit on a bike, worked out from sizes.
#include "engine/garage/edit_probe.h"

#include "engine/models/field_merge.h"
#include "engine/models/garage_fields.h"

namespace gearloom {

namespace {

const Json* member_of(const Json* object, std::string_view name) {
  if (object == nullptr || !object->is_object()) return nullptr;
  const auto it = object->find(std::string(name));
  return it == object->end() ? nullptr : &*it;
}

std::size_t name_bytes(std::string_view name) {
  std::string text;
  append_json_string(text, name);
  return text.size();
}

// The namespaces whose change stamps the merge sets after an edit.
bool stamped(std::string_view ns) { return ns == "ravolt" || ns == "loom"; }

}  // namespace

std::size_t EditProbe::size_of(const Json& value) {
  const auto [slot, made] = sizes_.try_emplace(&value, 0);
  if (made) slot->second = write_json(value).size();
  return slot->second;
}

EditProbe::Shape EditProbe::shape_of(const Json* value) {
  if (value == nullptr || !value->is_object()) return Shape{};
  return Shape{size_of(*value), value->size(), value};
}

EditProbe::Shape EditProbe::with_member(const Shape& object, std::string_view name,
                                        std::size_t bytes) {
  Shape changed = object;
  if (const Json* old = member_of(object.node, name)) {
    changed.bytes = object.bytes - size_of(*old) + bytes;
    return changed;
  }
  changed.bytes = object.bytes + name_bytes(name) + 1 + bytes + (object.members > 0 ? 1 : 0);
  changed.members = object.members + 1;
  return changed;
}

EditProbe::Shape EditProbe::without_member(const Shape& object, std::string_view name) {
  const Json* old = member_of(object.node, name);
  if (old == nullptr) return object;
  Shape changed = object;
  changed.bytes =
      object.bytes - name_bytes(name) - 1 - size_of(*old) - (object.members > 1 ? 1 : 0);
  changed.members = object.members - 1;
  return changed;
}

// As set_object_member with a value: objects made on the way, a member of
// another kind on the way replaced by an object.
EditProbe::Shape EditProbe::set_at(const Shape& object, const std::vector<std::string_view>& pieces,
                                   std::size_t index, std::size_t value_bytes) {
  if (index + 1 == pieces.size()) return with_member(object, pieces[index], value_bytes);
  const Shape child = shape_of(member_of(object.node, pieces[index]));
  return with_member(object, pieces[index], set_at(child, pieces, index + 1, value_bytes).bytes);
}

// As set_object_member without a value: the objects it empties on the way
// are removed, the outermost one (`index` 0) excepted.
EditProbe::Shape EditProbe::remove_at(const Shape& object,
                                      const std::vector<std::string_view>& pieces,
                                      std::size_t index) {
  if (index + 1 == pieces.size()) return without_member(object, pieces[index]);
  const Json* child = member_of(object.node, pieces[index]);
  if (child == nullptr || !child->is_object()) return object;
  const Shape changed = remove_at(shape_of(child), pieces, index + 1);
  if (changed.members == 0) return without_member(object, pieces[index]);
  return with_member(object, pieces[index], changed.bytes);
}

// The bytes of the bike's "ext" after the merge writes `value` (null:
// removes the member) at the edit's place and stamps its namespace.
std::size_t EditProbe::ext_bytes_after(const Edit& edit, const Json* value) {
  const Json* ext = member_of(&bike_, "ext");
  const Shape ext_shape = shape_of(ext);
  const Json* ns_node = member_of(ext_shape.node, edit.ns);
  const Shape ns_shape = shape_of(ns_node);
  const std::vector<std::string_view> pieces = split_dotted_key(edit.key);
  Shape ns_after = value != nullptr ? set_at(ns_shape, pieces, 0, write_json(*value).size())
                                    : remove_at(ns_shape, pieces, 0);
  if (stamped(edit.ns)) {
    const Json stamp = next_change_stamp(member_of(ns_shape.node, "updatedAt"), 0);
    ns_after = with_member(ns_after, "updatedAt", write_json(stamp).size());
    if (edit.ns == "loom") ns_after = with_member(ns_after, "v", 1);
  }
  return with_member(ext_shape, edit.ns, ns_after.bytes).bytes;
}

bool EditProbe::accepts(const Edit& edit) {
  if (!bike_.is_object()) return false;
  // A field of the bike itself leaves the extension data as it is, so its
  // answer is the check of the edit on an empty record and the bike's own
  // size check.
  if (edit.ns == "bike") {
    if (!ext_fits_) ext_fits_ = !check_ext_size(bike_).has_value();
    return *ext_fits_ && merge_tune_fields(Json::object(), {edit}, 0).ok();
  }
  // The edit's own checks; a refusal here (a 16 KB one included: the bike
  // holds at least what the empty record does) is the bike's as well.
  const Result<Json> alone = merge_tune_fields(Json::object(), {edit}, 0);
  if (!alone) return false;
  const std::vector<std::string_view> pieces = split_dotted_key(edit.key);
  // A path through the members the stamps write: the merge itself answers.
  if (stamped(edit.ns) && (pieces.front() == "updatedAt" || pieces.front() == "v")) {
    return merge_tune_fields(bike_, {edit}, 0).ok();
  }
  // The value as the merge writes it (checked, perhaps completed): where
  // it lies in the merged empty record; none when the edit clears.
  const Json* value = member_of(member_of(&alone.value(), "ext"), edit.ns);
  for (const std::string_view piece : pieces) value = member_of(value, piece);
  return ext_bytes_after(edit, value) <= kMaxExtBytes;
}

}  // namespace gearloom
