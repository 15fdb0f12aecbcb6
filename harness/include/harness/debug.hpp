// debug.hpp: how a check shows a value in its failure report.
//
// The first matching rule wins:
//   1. a type with a dump() member giving a string (a JSON value) -> dump() (compact text)
//   2. string-like                     -> "text", with \" \\ \n \r \t and control bytes escaped
//   3. std::nullopt_t / std::optional  -> nullopt | optional(<value>)
//      std::expected                   -> expected(<value>) | unexpected(<error>)
//   4. bool                            -> true | false
//   5. char                            -> 'c'
//   6. integers                        -> decimal
//   7. floating point                  -> shortest round-trip form
//   8. operator<< found by lookup      -> as streamed (outcome enums print their names)
//   9. ranges                          -> [a, b, c]
// A type that matches none of them is a compile error, never a silent placeholder.
#pragma once

#include <charconv>
#include <concepts>
#include <cstddef>
#include <expected>
#include <optional>
#include <ostream>
#include <ranges>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>

namespace harness {

namespace detail {

template <class T>
concept dumpable = requires(const T& v) {
  { v.dump() } -> std::convertible_to<std::string>;
};

template <class T>
concept string_like =
    std::is_convertible_v<const T&, std::string_view> && !std::is_null_pointer_v<T>;

template <class T>
concept streamable = requires(std::ostream& os, const T& v) { os << v; };

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};

template <class T>
struct is_expected : std::false_type {};
template <class T, class E>
struct is_expected<std::expected<T, E>> : std::true_type {};

void write_quoted(std::string& out, std::string_view text);

}  // namespace detail

template <class T>
void debug_write(std::string& out, const T& value);

template <class T>
void debug_write(std::string& out, const T& value) {
  using V = std::remove_cvref_t<T>;
  if constexpr (detail::dumpable<V>) {
    out += value.dump();
  } else if constexpr (detail::string_like<V>) {
    detail::write_quoted(out, std::string_view(value));
  } else if constexpr (std::is_same_v<V, std::nullopt_t>) {
    out += "nullopt";
  } else if constexpr (detail::is_optional<V>::value) {
    if (!value) {
      out += "nullopt";
    } else {
      out += "optional(";
      debug_write(out, *value);
      out += ')';
    }
  } else if constexpr (detail::is_expected<V>::value) {
    if (value) {
      out += "expected(";
      if constexpr (!std::is_void_v<typename V::value_type>) debug_write(out, *value);
      out += ')';
    } else {
      out += "unexpected(";
      debug_write(out, value.error());
      out += ')';
    }
  } else if constexpr (std::is_same_v<V, bool>) {
    out += value ? "true" : "false";
  } else if constexpr (std::is_same_v<V, char>) {
    out += '\'';
    out += value;
    out += '\'';
  } else if constexpr (std::is_integral_v<V> || std::is_floating_point_v<V>) {
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, ec == std::errc{} ? end : buffer);
  } else if constexpr (detail::streamable<V>) {
    std::ostringstream stream;
    stream << value;
    out += stream.str();
  } else if constexpr (std::ranges::input_range<const V>) {
    out += '[';
    bool first = true;
    for (const auto& element : value) {
      if (!first) out += ", ";
      first = false;
      debug_write(out, element);
    }
    out += ']';
  } else {
    static_assert(sizeof(V) == 0, "harness: no way to print this type in a check report");
  }
}

template <class T>
std::string debug(const T& value) {
  std::string text;
  debug_write(text, value);
  return text;
}

}  // namespace harness
