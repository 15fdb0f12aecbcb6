// The indexing pass: the walk of JSON's grammar (json_walk.hpp) compiled over a sink that
// builds nothing, steered through the shape of a snapshot or a delta so that it notes where
// each row stands and what the view needs of it. Whatever the pass does not look into is read
// by the walk's own read_value, so every byte is checked as the reader checks it.
//
// Keys and an entry's kind are compared as written when they hold no escape, which is how
// gateways write them; one with an escape is decoded by the walk first.
#include "document_index.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "echo_markup.hpp"
#include "json/checked_sink.hpp"
#include "json/json_walk.hpp"
#include "json/string_targets.hpp"

namespace link_client::digest::detail {

namespace {

// A number as a sequence number: usable when the reader keeps it as an integer from 0 up
// ("-0" included).
struct SequenceNumber {
  bool usable = false;
  Seq value = 0;
};

SequenceNumber sequence_number(const Number& number) {
  switch (number.kind) {
    case Number::Kind::non_negative_integer: return {.usable = true, .value = number.magnitude};
    case Number::Kind::negative_integer: return {.usable = number.magnitude == 0, .value = 0};
    case Number::Kind::floating: break;
  }
  return {};
}

class Indexer {
 public:
  Indexer(std::string_view text, DocumentIndex& index, StringScan scan, RowObserver* observer)
      : walk_(text, scan), index_(index), observer_(observer) {
    index_.text = text;
    index_.rows.clear();
    index_.seqs.clear();
    index_.echo_ids.clear();
  }

  bool snapshot(SnapshotIndex& snapshot) {
    snapshot.has_turns = false;
    snapshot.predates_window = false;
    if (!walk_.skip_whitespace()) return false;
    if (walk_.peek() != '{') return skip_value(0) && walk_.read_end();
    walk_.advance();
    StringContents key;
    for (bool first = true;; first = false) {
      switch (walk_.next_member(first, key)) {
        case Next::fault: return false;
        case Next::end: return walk_.read_end();
        case Next::item: break;
      }
      // A repeated key counts by its last value, as in the reader's objects.
      if (key.is("turns")) {
        snapshot.has_turns = walk_.skip_whitespace() && walk_.peek() == '[';
        if (!snapshot.has_turns) {
          if (!skip_value(1)) return false;
          continue;
        }
        if (!rows(2)) return false;
      } else if (key.is("after_predates_window")) {
        snapshot.predates_window = walk_.skip_whitespace() && walk_.peek() == 't';
        if (!skip_value(1)) return false;
      } else if (!skip_value(1)) {
        return false;
      }
    }
  }

  bool delta(DeltaIndex& delta) {
    if (!walk_.skip_whitespace()) return false;
    if (walk_.peek() == '{') {
      walk_.advance();
      bool seen[3] = {false, false, false};
      StringContents key;
      for (bool first = true;; first = false) {
        switch (walk_.next_member(first, key)) {
          case Next::fault: return false;
          case Next::end: return seen[0] && seen[1] && seen[2] && walk_.read_end();
          case Next::item: break;
        }
        int field = -1;
        if (key.is("version")) field = 0;
        if (key.is("from")) field = 1;
        if (key.is("turns")) field = 2;
        if (field < 0) {
          if (!skip_value(1)) return false;
          continue;
        }
        if (seen[field]) return false;  // a field named twice
        seen[field] = true;
        if (!delta_field(field, delta)) return false;
      }
    }
    if (walk_.peek() != '[') return false;
    walk_.advance();
    for (int field = 0; field < 3; ++field) {
      switch (walk_.next_element(field == 0)) {
        case Next::fault:
        case Next::end: return false;  // fewer than three elements
        case Next::item: break;
      }
      if (!delta_field(field, delta)) return false;
    }
    return walk_.next_element(false) == Next::end && walk_.read_end();
  }

 private:
  // Any value, checked and skipped. `depth` counts the arrays and objects open around it.
  bool skip_value(std::size_t depth) {
    Checked::Value nothing;
    return walk_.read_value(nothing, depth);
  }

  // A number value that may be a sequence number; anything else is checked and counts as
  // absent.
  bool read_sequence_number(std::size_t depth, SequenceNumber& out) {
    out = SequenceNumber{};
    if (!walk_.skip_whitespace() || !walk_.next_is_number()) return skip_value(depth);
    Number number;
    if (!walk_.read_number(number)) return false;
    out = sequence_number(number);
    return true;
  }

  bool delta_field(int field, DeltaIndex& delta) {
    if (field == 2) {
      if (!walk_.skip_whitespace() || walk_.peek() != '[') return false;
      return rows(2);
    }
    if (!walk_.skip_whitespace() || !walk_.next_is_number()) return false;
    Number number;
    if (!walk_.read_number(number)) return false;
    const SequenceNumber value = sequence_number(number);
    if (!value.usable) return false;
    (field == 0 ? delta.version : delta.from) = value.value;
    return true;
  }

  // The rows array, from its '['; `depth` counts it. Rows found earlier (a "turns" key
  // repeated) are forgotten: the last one counts.
  bool rows(std::size_t depth) {
    if (!index_.rows.empty() && observer_ != nullptr) observer_->rows_restarted();
    index_.rows.clear();
    index_.seqs.clear();
    index_.echo_ids.clear();
    walk_.advance();
    for (bool first = true;; first = false) {
      switch (walk_.next_element(first)) {
        case Next::fault: return false;
        case Next::end: return true;
        case Next::item: break;
      }
      if (!row(depth)) return false;
    }
  }

  bool row(std::size_t depth) {
    IndexedRow& row = index_.rows.emplace_back();
    row.offset = walk_.offset();
    row.seq_begin = index_.seqs.size();
    row.echo_begin = index_.echo_ids.size();
    if (walk_.next_is('{')) {
      if (!row_object(row, depth + 1)) return false;
    } else if (!skip_value(depth)) {
      return false;
    }
    row.size = walk_.offset() - row.offset;
    if (observer_ != nullptr) observer_->row_indexed(index_, index_.rows.size() - 1);
    return true;
  }

  // A row that is an object: its input_seq and its entries, by their last occurrence.
  bool row_object(IndexedRow& row, std::size_t depth) {
    if (!walk_.open(depth)) return false;
    // The input_seq goes first in the row's seqs; its slot is kept until the row ends.
    index_.seqs.push_back(0);
    SequenceNumber own;
    StringContents key;
    for (bool first = true;; first = false) {
      switch (walk_.next_member(first, key)) {
        case Next::fault: return false;
        case Next::end: break;
        case Next::item:
          if (key.is("input_seq")) {
            if (!read_sequence_number(depth, own)) return false;
          } else if (key.is("entries")) {
            index_.seqs.resize(row.seq_begin + 1);
            index_.echo_ids.resize(row.echo_begin);
            if (walk_.skip_whitespace() && walk_.peek() == '[') {
              if (!entries(depth + 1)) return false;
            } else if (!skip_value(depth)) {
              return false;
            }
          } else if (!skip_value(depth)) {
            return false;
          }
          continue;
      }
      break;
    }
    row.has_input_seq = own.usable;
    if (own.usable) {
      index_.seqs[row.seq_begin] = own.value;
    } else {
      index_.seqs.erase(index_.seqs.begin() + static_cast<std::ptrdiff_t>(row.seq_begin));
    }
    row.seq_count = index_.seqs.size() - row.seq_begin;
    row.echo_count = index_.echo_ids.size() - row.echo_begin;
    return true;
  }

  bool entries(std::size_t depth) {
    if (!walk_.open(depth)) return false;
    for (bool first = true;; first = false) {
      switch (walk_.next_element(first)) {
        case Next::fault: return false;
        case Next::end: return true;
        case Next::item: break;
      }
      if (walk_.next_is('{')) {
        if (!entry(depth + 1)) return false;
      } else if (!skip_value(depth)) {
        return false;
      }
    }
  }

  // What an entry's body holds of interest: its "seq" (for the body under the entry's first
  // key), and for a Context body the msg-id of the echo it is, if it is one.
  struct Body {
    SequenceNumber seq;
    std::optional<std::string> echo_msg_id;
  };

  // An entry: its seq is the "seq" of the body under its first key in byte order (the last
  // value of that key if it repeats); it may be an echo when its "Context" body has the kind
  // "drovan_message" and a string "body".
  bool entry(std::size_t depth) {
    if (!walk_.open(depth)) return false;
    SequenceNumber seq;
    Body context;
    StringContents key;
    StringContents first_key;  // the first key in byte order so far
    for (bool first = true;; first = false) {
      switch (walk_.next_member(first, key)) {
        case Next::fault: return false;
        case Next::end: break;
        case Next::item: {
          const bool is_first_key = first || key.view() <= first_key.view();
          const bool is_context = key.is("Context");
          if (!is_first_key && !is_context) {
            if (!skip_value(depth)) return false;
            continue;
          }
          Body body;
          if (walk_.skip_whitespace() && walk_.peek() == '{') {
            if (!entry_body(depth + 1, is_context, body)) return false;
          } else if (!skip_value(depth)) {
            return false;
          }
          if (is_first_key) {
            std::swap(first_key, key);  // the next key overwrites what first_key held
            seq = body.seq;
          }
          if (is_context) context = std::move(body);
          continue;
        }
      }
      break;
    }
    if (seq.usable) index_.seqs.push_back(seq.value);
    if (context.echo_msg_id) index_.echo_ids.push_back(std::move(*context.echo_msg_id));
    return true;
  }

  // An entry's body, from its '{'. For a Context body (`is_context`), whether it is an echo:
  // its "kind" is the echo's and its "body" a string, whose markup then gives the msg-id.
  bool entry_body(std::size_t depth, bool is_context, Body& body) {
    if (!walk_.open(depth)) return false;
    StringContents key;
    StringContents kind;
    bool echo_kind = false;
    bool body_is_string = false;
    for (bool first = true;; first = false) {
      switch (walk_.next_member(first, key)) {
        case Next::fault: return false;
        case Next::end:
          if (is_context && echo_kind && body_is_string) {
            body.echo_msg_id = echo_body_msg_id(markup_.view(), payload_);
          }
          return true;
        case Next::item: break;
      }
      if (key.is("seq")) {
        if (!read_sequence_number(depth, body.seq)) return false;
        continue;
      }
      const bool is_kind = key.is("kind");
      if (!is_kind && !key.is("body")) {
        if (!skip_value(depth)) return false;
        continue;
      }
      const bool is_string = walk_.skip_whitespace() && walk_.peek() == '"';
      if (is_kind && is_string) {
        if (!walk_.read_string(kind)) return false;
      } else if (!is_kind && is_string && is_context) {
        if (!walk_.read_string(markup_)) return false;
      } else if (!skip_value(depth)) {
        return false;
      }
      if (is_kind) {
        echo_kind = is_string && kind.is("drovan_message");
      } else {
        body_is_string = is_string;
      }
    }
  }

  JsonWalk<Checked> walk_;
  // The last Context body's "body" string read: the echo's markup, decoded (its buffer is
  // reused from entry to entry).
  StringContents markup_;
  std::string payload_;  // room for the echo's json attribute, reused likewise
  DocumentIndex& index_;
  RowObserver* observer_;
};

}  // namespace

bool index_snapshot(std::string_view text, SnapshotIndex& index, StringScan scan,
                    RowObserver* observer) {
  return Indexer(text, index, scan, observer).snapshot(index);
}

bool index_delta(std::string_view text, DeltaIndex& index, StringScan scan) {
  // The usual delta brings a row or two of a few sequence numbers each: room for them up
  // front instead of growing the list number by number.
  constexpr std::size_t usual_seqs = 16;
  index.seqs.reserve(usual_seqs);
  return Indexer(text, index, scan, nullptr).delta(index);
}

}  // namespace link_client::digest::detail
