// checked_sink.hpp: the walk's sink (json_walk.hpp) for a pass that only checks.
//
// A value becomes nothing and a fault is only the false the walk returns: compiled over it,
// the walk is a bare check of the grammar. The indexing pass and the reading of an echo's
// msg-id use it; a caller that needs a fault's message runs the reader (json_reader.hpp).
//
//   JsonWalk<Checked> walk(text);
//   Checked::Value nothing;
//   const bool is_json = walk.read_value(nothing, 0) && walk.read_end();
#pragma once

#include <cstddef>
#include <string_view>

#include "json/json_walk.hpp"
#include "json/string_targets.hpp"

namespace link_client::digest::detail {

struct Checked {
  struct Value {};
  using String = SkippedString;
  using Key = SkippedString;

  void fault(std::string_view /*description*/, std::size_t /*offset*/) noexcept {}
  static void null(Value& /*out*/) noexcept {}
  static void boolean(Value& /*out*/, bool /*value*/) noexcept {}
  static void number(Value& /*out*/, const Number& /*number*/) noexcept {}
  static void string(Value& /*out*/, SkippedString& /*contents*/) noexcept {}
  static Value& array(Value& out) noexcept { return out; }
  static Value& element(Value& elements) noexcept { return elements; }
  static Value& object(Value& out) noexcept { return out; }
  static Value& member(Value& members, SkippedString& /*key*/) noexcept { return members; }
};

}  // namespace link_client::digest::detail
