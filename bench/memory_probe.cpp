// memory-probe: the heap a DigestView needs to hold a generated transcript, per byte of the
// transcript's JSON text, while holding it and at the peak of the calls that change it.
//
//   memory-probe [ROWS...]  report for transcripts of ROWS rows (each at least 2; default
//                           10000 and 100000)
//   memory-probe --check    exit 1 unless a view of 1000 rows holds at most 1.5 bytes per
//                           byte of text, and an idle merge peaks at most at 2
//
// The heap is counted by replacing operator new and delete (heap_counter.cpp): each block
// with its usable size and the allocator's size word. The document's text itself is the
// caller's and is not counted.
#include <charconv>
#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "heap_counter.hpp"
#include "link_client/digest.hpp"
#include "transcript.hpp"

namespace {

using link_client::digest::DigestView;
using link_client::digest::SnapshotOutcome;
namespace heap = link_bench::heap;

constexpr double held_limit = 1.5;        // bytes of heap per byte of text, holding the rows
constexpr double merge_peak_limit = 2.0;  // the same at the peak of an idle merge

struct Call {
  std::size_t extra_peak = 0;  // highest heap footprint during the call, above its start
  std::size_t kept_bytes = 0;  // heap footprint the call left behind
};

template <class Run>
Call measure(Run&& run) {
  heap::reset_peak();
  const heap::Usage before = heap::now();
  run();
  const heap::Usage after = heap::now();
  return {heap::peak_bytes() - before.live_bytes, after.live_bytes - before.live_bytes};
}

struct Figures {
  std::size_t text_bytes = 0;
  double held = 0;  // per byte of text
  double replace_peak = 0;
  double merge_peak = 0;  // the held rows included
  double delta_held = 0;  // the same rows brought by one delta from position 0
};

bool probe(std::size_t rows, Figures& figures) {
  const std::string snapshot = link_bench::snapshot_text(rows);
  const auto per_byte = [&](std::size_t bytes) {
    return static_cast<double>(bytes) / static_cast<double>(snapshot.size());
  };
  figures.text_bytes = snapshot.size();

  bool applied = true;
  DigestView view;
  const Call replace = measure([&] {
    const auto outcome = view.apply_snapshot(snapshot);
    applied = applied && outcome && *outcome == SnapshotOutcome::Replaced;
  });
  const Call merge = measure([&] {
    const auto outcome = view.apply_snapshot(snapshot);
    applied = applied && outcome && *outcome == SnapshotOutcome::Merged;
  });
  const std::string delta = link_bench::delta_text(1, 0, 0, rows - 1);
  DigestView delta_view;
  const Call apply_delta = measure([&] { applied = applied && delta_view.apply_delta(delta); });
  if (!applied || view.turns().size() != rows) {
    std::fprintf(stderr, "memory-probe: a document was not applied as expected\n");
    return false;
  }
  figures.held = per_byte(replace.kept_bytes);
  figures.replace_peak = per_byte(replace.extra_peak);
  figures.merge_peak = per_byte(replace.kept_bytes + merge.extra_peak);
  figures.delta_held =
      static_cast<double>(apply_delta.kept_bytes) / static_cast<double>(delta.size());
  return true;
}

void print(std::size_t rows, const Figures& f) {
  std::printf("%zu rows, %zu bytes of JSON text; heap bytes per byte of text:\n", rows,
              f.text_bytes);
  std::printf("  held by the view after apply_snapshot          %5.2f  (at most %.1f)\n", f.held,
              held_limit);
  std::printf("  peak during apply_snapshot into an empty view  %5.2f\n", f.replace_peak);
  std::printf("  peak during the idle merge, held rows included %5.2f  (at most %.1f)\n",
              f.merge_peak, merge_peak_limit);
  std::printf("  held after apply_delta of the same rows        %5.2f  (per byte of the delta)\n",
              f.delta_held);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::size_t> sizes;
  const bool check = argc == 2 && std::string_view(argv[1]) == "--check";
  if (check) sizes.push_back(1'000);
  for (int i = 1; i < argc && !check; ++i) {
    const std::string_view argument = argv[i];
    std::size_t rows = 0;
    const auto [end, error] = std::from_chars(argument.begin(), argument.end(), rows);
    if (error != std::errc{} || end != argument.end() || rows < 2) {
      std::fprintf(stderr, "usage: memory-probe [ROWS... | --check]\n");
      return 2;
    }
    sizes.push_back(rows);
  }
  if (sizes.empty()) sizes = {10'000, 100'000};

  bool within = true;
  for (const std::size_t rows : sizes) {
    Figures figures;
    if (!probe(rows, figures)) return 1;
    print(rows, figures);
    within = within && figures.held <= held_limit && figures.merge_peak <= merge_peak_limit;
  }
  return check && !within ? 1 : 0;
}
