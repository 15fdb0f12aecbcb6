// DigestView::restore: a view rebuilt from saved rows, through the pass a snapshot takes.
#include <string>

#include "boundary.hpp"
#include "document_index.hpp"
#include "json_reader.hpp"
#include "link_client/digest.hpp"
#include "merge.hpp"

namespace link_client::digest {

std::expected<DigestView, std::string> DigestView::restore(std::span<const std::string_view> rows,
                                                           std::uint64_t version,
                                                           std::span<const std::string> own_sends) {
  constexpr std::string_view prefix = "bad saved rows: ";
  return detail::guarded(prefix, [&]() -> std::expected<DigestView, std::string> {
    // The rows as one snapshot document, read by the same pass; each text must come back as
    // exactly one row, unchanged.
    std::size_t size = 12;
    for (const std::string_view row : rows) size += row.size() + 1;
    std::string document;
    document.reserve(size);
    document += "{\"turns\":[";
    for (std::size_t i = 0; i < rows.size(); ++i) {
      if (i != 0) document += ',';
      document += rows[i];
    }
    document += "]}";

    detail::SnapshotIndex index;
    detail::RowBuilder builder;
    if (!detail::index_snapshot(document, index, detail::StringScan::words, &builder)) {
      // Name the first row that is not JSON on its own, else what is wrong with the whole.
      for (std::size_t i = 0; i < rows.size(); ++i) {
        std::expected<Json, std::string> row = detail::parse_json(rows[i]);
        if (!row) {
          return std::unexpected(std::string(prefix) + "row " + std::to_string(i) + ": " +
                                 row.error());
        }
      }
      std::expected<Json, std::string> whole = detail::parse_json(document);
      return std::unexpected(std::string(prefix) +
                             (whole ? "the rows are not one JSON value each" : whole.error()));
    }
    for (std::size_t i = 0; i < rows.size(); ++i) {
      if (i >= index.rows.size() || index.text_of(index.rows[i]) != rows[i]) {
        return std::unexpected(std::string(prefix) + "row " + std::to_string(i) +
                               " is not one JSON value");
      }
    }
    if (index.rows.size() != rows.size()) {
      return std::unexpected(std::string(prefix) + "row " + std::to_string(rows.size() - 1) +
                             " is not one JSON value");
    }

    DigestView view;
    view.rows_ = std::move(builder.rows);
    view.version_ = version;
    for (const std::string& msg_id : own_sends) {
      if (view.own_sends_.insert(msg_id).second) view.sends_in_order_.push_back(msg_id);
    }
    return view;
  });
}

}  // namespace link_client::digest
