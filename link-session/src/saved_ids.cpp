// The ids of the items on screen, to and from the session's file.
#include "saved_ids.hpp"

#include <algorithm>
#include <limits>
#include <memory>
#include <unordered_set>

namespace link_session::detail {

std::uint64_t RestoredIds::row(std::size_t row) const noexcept {
  return row < rows.size() ? rows[row] : 0;
}

std::uint64_t RestoredIds::send(std::string_view msg_id) const {
  const auto found = sends.find(std::string(msg_id));
  return found == sends.end() ? 0 : found->second;
}

RestoredIds restored_ids(const link_store::SavedIds& saved,
                         const link_client::digest::DigestView& view,
                         std::span<const PendingSend> pending) {
  RestoredIds ids;
  std::unordered_set<std::uint64_t> taken;
  std::uint64_t highest = 0;
  // A file written by hand, or by an app's own saves without ids, may hold an id twice or
  // none: the item keeps the id only when it is its own.
  const auto take = [&](std::uint64_t id) -> std::uint64_t {
    if (id == 0 || id == std::numeric_limits<std::uint64_t>::max() || !taken.insert(id).second)
      return 0;
    highest = std::max(highest, id);
    return id;
  };
  const std::size_t rows = view.turns().size();
  ids.rows.assign(rows, 0);
  for (std::size_t i = 0; i < rows && i < saved.rows.size(); ++i) ids.rows[i] = take(saved.rows[i]);
  if (!pending.empty()) {
    std::unordered_map<std::string_view, std::uint64_t> by_msg_id;
    const std::vector<std::string> noted = view.own_sends();
    for (std::size_t i = 0; i < noted.size() && i < saved.sends.size(); ++i) {
      by_msg_id.emplace(noted[i], saved.sends[i]);
    }
    for (const PendingSend& send : pending) {
      const auto found = by_msg_id.find(send.msg_id);
      if (found == by_msg_id.end()) continue;
      if (const std::uint64_t id = take(found->second); id != 0) ids.sends.emplace(send.msg_id, id);
    }
  }
  ids.next = std::max({saved.next, highest + 1, std::uint64_t{1}});
  return ids;
}

link_store::ItemIds ids_to_save(const Screen& screen, std::size_t rows, std::uint64_t next_id) {
  link_store::ItemIds ids;
  ids.row = [&screen, rows](std::size_t row) -> std::uint64_t {
    if (row >= rows || row >= screen.size()) return 0;
    const ScreenItem& item = screen[row];
    return item.kind == ScreenItem::Kind::Row ? item.id : 0;
  };
  // Most saves write one send or none: the sends on screen are looked through for each; a
  // save that writes many (every send rewritten) finds them in a map made at its first.
  auto many = std::make_shared<std::unordered_map<std::string_view, std::uint64_t>>();
  auto asked = std::make_shared<std::size_t>(0);
  ids.send = [&screen, rows, many, asked](std::string_view msg_id) -> std::uint64_t {
    constexpr std::size_t few = 8;
    if (++*asked > few && many->empty()) {
      for (std::size_t i = rows; i < screen.size(); ++i) {
        if (screen[i].kind == ScreenItem::Kind::Sending)
          many->emplace(screen[i].msg_id, screen[i].id);
      }
    }
    if (!many->empty()) {
      const auto found = many->find(msg_id);
      return found == many->end() ? 0 : found->second;
    }
    for (std::size_t i = rows; i < screen.size(); ++i) {
      if (screen[i].kind == ScreenItem::Kind::Sending && screen[i].msg_id == msg_id)
        return screen[i].id;
    }
    return 0;
  };
  ids.next = next_id;
  return ids;
}

}  // namespace link_session::detail
