#include "release.hpp"

#include <cstddef>

#include "json/json_reader.hpp"

namespace link_client::digest::detail {

namespace {

// Empties every array and object inside `value`, deepest first. Past the reader's nesting
// limit the children stay, and the destructor frees them its own way.
void release_children(Json& value, std::size_t depth) noexcept {
  if (depth > max_nesting_depth) return;
  if (auto* object = value.get_ptr<Json::object_t*>()) {
    for (auto& member : *object) release_children(member.second, depth + 1);
    object->clear();
  } else if (auto* array = value.get_ptr<Json::array_t*>()) {
    for (Json& element : *array) release_children(element, depth + 1);
    array->clear();
  }
}

}  // namespace

void release(Json& value) noexcept {
  release_children(value, 0);
  value = nullptr;
}

}  // namespace link_client::digest::detail
