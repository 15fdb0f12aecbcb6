// echo_index.hpp: which msg-ids the held rows carry echoes of, kept up to date from the rows
// an apply changed, so that settling pending() after a one-row delta reads one row, not all.
#pragma once

#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "link_client/digest.hpp"

namespace link_session::detail {

class EchoIndex {
 public:
  // Reads the echoes of every row.
  void rebuild(std::span<const link_client::digest::Row> rows);

  // The rows from position `first` on changed (those before it are as they were): their
  // echoes are read again. Returns the msg-ids of the echoes those rows hold (each once),
  // valid until the rows change. Raises std::bad_alloc when out of memory; the index must
  // then be rebuilt.
  std::vector<std::string_view> rows_changed(std::span<const link_client::digest::Row> rows,
                                             std::size_t first);

  // Whether a held row carries the echo of `msg_id`.
  [[nodiscard]] bool echoed(std::string_view msg_id) const;

 private:
  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const noexcept {
      return std::hash<std::string_view>{}(text);
    }
  };

  // One entry per echo, by row position, ascending.
  std::vector<std::pair<std::size_t, std::string>> by_row_;
  // The msg-ids of by_row_, each with the number of echoes carrying it.
  std::unordered_map<std::string, std::size_t, TextHash, std::equal_to<>> held_;
};

}  // namespace link_session::detail
