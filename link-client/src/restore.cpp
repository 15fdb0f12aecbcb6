// DigestView::restore: a view rebuilt from saved rows, through the pass a snapshot takes.
#include <string>

#include "boundary.hpp"
#include "consistency.hpp"
#include "document_index.hpp"
#include "json/json_reader.hpp"
#include "link_client/digest.hpp"
#include "merge.hpp"
#include "row_access.hpp"
#include "view_state.hpp"

namespace link_client::digest {

namespace {

constexpr std::string_view prefix = "bad saved rows: ";

// Why rows that the indexing pass refused are not rows: the first one that is not JSON on
// its own, else what is wrong with them together.
Error fault_of(std::span<const std::string_view> rows) {
  for (std::size_t i = 0; i < rows.size(); ++i) {
    std::expected<Json, std::string> row = detail::parse_json(rows[i]);
    if (!row) {
      return detail::bad_document(std::string(prefix) + "row " + std::to_string(i) + ": " +
                                  row.error());
    }
  }
  return detail::bad_document(std::string(prefix) + "the rows are not one JSON value each");
}

}  // namespace

std::expected<DigestView, Error> DigestView::restore(std::span<const std::string_view> rows,
                                                     std::uint64_t version,
                                                     std::span<const std::string> own_sends) {
  return detail::guarded(prefix, [&]() -> std::expected<DigestView, Error> {
    // The rows as snapshot documents of about 64 KiB each, read by the same pass; each
    // text must come back as exactly one row, unchanged. Documents of that size reuse the
    // same memory from the heap, where one document of all the rows would be fresh memory
    // from the system, as large as the rows, at each restore.
    constexpr std::size_t batch_bytes = std::size_t{64} * 1024;
    DigestView view;
    detail::RowBuilder builder;
    builder.rows.reserve(rows.size());
    std::string document;
    detail::SnapshotIndex index;
    std::size_t echoes = 0;  // in the rows built
    for (std::size_t first = 0; first < rows.size();) {
      std::size_t end = first;
      document.assign("{\"turns\":[");
      while (end < rows.size() &&
             (end == first || document.size() + rows[end].size() < batch_bytes)) {
        if (end != first) document += ',';
        document += rows[end++];
      }
      document += "]}";
      index = detail::SnapshotIndex();
      index.history = &view.changing_state().history;
      const std::size_t built = builder.rows.size();
      if (!detail::index_snapshot(document, index, detail::StringScan::words, &builder)) {
        return std::unexpected(fault_of(rows));
      }
      for (std::size_t i = first; i < end; ++i) {
        if (i - first >= index.rows.size() || index.text_of(index.rows[i - first]) != rows[i]) {
          return std::unexpected(detail::bad_document(
              std::string(prefix) + "row " + std::to_string(i) + " is not one JSON value"));
        }
      }
      if (index.rows.size() != end - first || builder.rows.size() - built != end - first) {
        return std::unexpected(detail::bad_document(
            std::string(prefix) + "row " + std::to_string(end - 1) + " is not one JSON value"));
      }
      echoes += index.echo_ids.size();
      first = end;
    }

    view.rows_ = std::move(builder.rows);
    view.changing_state().held_echoes.make_room(view.rows_, echoes);
    view.state_->held_echoes.rows_changed(view.rows_, 0);
    detail::RowAccess::keep_cursor_from(view.rows_, 0);
    view.changing_state().fault = detail::first_fault(view.rows_, 0);
    view.version_ = version;
    for (const std::string& msg_id : own_sends) {
      detail::ViewState& state = view.changing_state();
      if (state.own_sends.insert(msg_id).second) state.sends_in_order.push_back(msg_id);
    }
    return view;
  });
}

}  // namespace link_client::digest
