// memory-probe: the heap a DigestView needs to hold a generated transcript, per byte of the
// transcript's JSON text, and whether applying documents copies rows.
//
//   memory-probe [ROWS]   report for a transcript of ROWS rows (at least 2; default 10000)
//   memory-probe --check  exit 1 when applying a snapshot, merging one or applying a delta
//                         allocates as if the parsed rows were copied into the view
//
// Rows must move from the parsed document into the view. Parsing allocates each block the
// view ends up holding once, plus a little (the document around the rows, the growth of
// arrays, the merge's tables); copying the rows would allocate every one of those blocks a
// second time. So the check bounds the allocations of each call by 1.5 blocks per block
// that the call leaves behind in the view.
#include <sys/resource.h>
#include <unistd.h>

#include <charconv>
#include <cstddef>
#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>

#include "heap_counter.hpp"
#include "link_client/digest.hpp"
#include "transcript.hpp"

namespace {

using link_client::digest::DigestView;
using link_client::digest::SnapshotOutcome;
namespace heap = link_bench::heap;

constexpr double copy_free_limit = 1.5;  // allocations per block left in the view

struct Call {
  std::size_t extra_peak = 0;   // highest heap footprint during the call, above its start
  std::size_t kept_bytes = 0;   // heap footprint the call left behind
  std::size_t kept_blocks = 0;  // blocks the call left behind
  std::size_t allocations = 0;  // blocks allocated during the call
};

template <class Run>
Call measure(Run&& run) {
  heap::reset_peak();
  const heap::Usage before = heap::now();
  run();
  const heap::Usage after = heap::now();
  return {heap::peak_bytes() - before.live_bytes, after.live_bytes - before.live_bytes,
          after.live_blocks - before.live_blocks, after.allocations - before.allocations};
}

// Resident set size of the process now and at its highest, in bytes.
struct Resident {
  std::size_t now = 0;
  std::size_t peak = 0;
};

Resident resident() {
  Resident result;
  std::ifstream statm("/proc/self/statm");
  std::size_t size_pages = 0;
  std::size_t resident_pages = 0;
  if (statm >> size_pages >> resident_pages) {
    result.now = resident_pages * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  }
  rusage usage{};
  if (getrusage(RUSAGE_SELF, &usage) == 0)
    result.peak = static_cast<std::size_t>(usage.ru_maxrss) * 1024;
  return result;
}

void print_line(std::string_view what, std::size_t bytes, std::size_t text_bytes) {
  std::printf("  %-58.*s %12zu  %5.2f\n", static_cast<int>(what.size()), what.data(), bytes,
              static_cast<double>(bytes) / static_cast<double>(text_bytes));
}

bool copy_free(std::string_view what, const Call& call) {
  const double per_block =
      static_cast<double>(call.allocations) / static_cast<double>(call.kept_blocks);
  const bool ok = call.kept_blocks > 0 && per_block <= copy_free_limit;
  std::printf("  %-40.*s %9zu allocations for %9zu blocks kept: %.2f per block%s\n",
              static_cast<int>(what.size()), what.data(), call.allocations, call.kept_blocks,
              per_block, ok ? "" : "  <- rows copied?");
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view argument = argc > 1 ? argv[1] : "";
  const bool check = argument == "--check";
  std::size_t rows = check ? 1'000 : 10'000;
  if (!check && !argument.empty()) {
    const auto [end, error] = std::from_chars(argument.begin(), argument.end(), rows);
    if (error != std::errc{} || end != argument.end() || rows < 2) {
      std::fprintf(stderr, "usage: memory-probe [ROWS | --check]\n");
      return 2;
    }
  }

  const Resident at_start = resident();
  const std::string snapshot = link_bench::snapshot_text(rows);
  const std::size_t text_bytes = snapshot.size();

  DigestView view;
  bool applied = true;
  const Call replace = measure([&] {
    const auto outcome = view.apply_snapshot(snapshot);
    applied = applied && outcome && *outcome == SnapshotOutcome::Replaced;
  });
  const Resident holding = resident();
  const Call merge = measure([&] {
    const auto outcome = view.apply_snapshot(snapshot);
    applied = applied && outcome && *outcome == SnapshotOutcome::Merged;
  });
  const Resident after_merge = resident();

  // The delta path, on a view of its own: every closed row in one delta from position 0.
  const std::string delta = link_bench::delta_text(1, 0, 0, rows - 1);
  DigestView delta_view;
  const Call apply_delta = measure([&] { applied = applied && delta_view.apply_delta(delta); });
  if (!applied) {
    std::fprintf(stderr, "memory-probe: a document was not applied as expected\n");
    return 1;
  }

  std::printf("transcript: %zu rows, %zu bytes of JSON text\n\n", rows, text_bytes);
  std::printf("  %-58s %12s  %5s\n", "heap footprint (usable size + size word per block)", "bytes",
              "/text");
  print_line("view holding the transcript (after apply_snapshot)", replace.kept_bytes, text_bytes);
  print_line("peak during apply_snapshot into an empty view", replace.extra_peak, text_bytes);
  print_line("peak during the idle merge, held rows included",
             replace.kept_bytes + merge.extra_peak, text_bytes);
  print_line("view after the idle merge", replace.kept_bytes + merge.kept_bytes, text_bytes);
  std::printf("\n  resident memory of the process (RSS)\n");
  print_line("growth from start to holding the transcript, text included",
             holding.now - at_start.now, text_bytes);
  print_line("peak while holding it, before any merge (whole process)", holding.peak, text_bytes);
  print_line("peak after the idle merge (whole process)", after_merge.peak, text_bytes);

  std::printf("\nrows moved, not copied (at most %.1f allocations per block kept):\n",
              copy_free_limit);
  bool ok = copy_free("apply_snapshot into an empty view", replace);
  // The idle merge leaves as many blocks as it found: count those of the rows it brought.
  ok = copy_free("apply_snapshot merged (idle resync)",
                 {merge.extra_peak, replace.kept_bytes, replace.kept_blocks, merge.allocations}) &&
       ok;
  ok = copy_free("apply_delta from 0 into an empty view", apply_delta) && ok;
  return check && !ok ? 1 : 0;
}
