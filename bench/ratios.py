#!/usr/bin/env python3
"""Turns digest-bench's (or store-bench's) JSON output into the tables of docs/performance.md.

    build-bench/bin/digest-bench --benchmark_repetitions=9 \
        --benchmark_enable_random_interleaving=true \
        --benchmark_format=json --benchmark_out=bench.json
    python3 bench/ratios.py bench.json

Each time is the median over the repetitions of one benchmark. The run's load average is
printed with the table: the machine is shared, so ratios from a loaded run vary more.
"""
import json
import statistics
import sys

NS_PER_UNIT = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}


def median_times(report):
    """Median wall time in nanoseconds per benchmark, over its repetitions."""
    samples = {}
    for run in report["benchmarks"]:
        if run.get("run_type") == "aggregate":
            continue
        name = run["run_name"].removesuffix("/manual_time")
        if run.get("error_occurred"):
            sys.exit(f"{name}: {run.get('error_message')}")
        samples.setdefault(name, []).append(run["real_time"] * NS_PER_UNIT[run["time_unit"]])
    return {name: statistics.median(values) for name, values in samples.items()}, samples


def median_counter(report, name, counter):
    """Median over the repetitions of one benchmark of a counter it reports."""
    values = [run[counter] for run in report["benchmarks"]
              if run.get("run_type") != "aggregate" and run["run_name"] == name and counter in run]
    if not values:
        sys.exit(f"no counter {counter} from {name}")
    return statistics.median(values)


def main(path):
    with open(path) as file:
        report = json.load(file)
    times, samples = median_times(report)

    def t(name):
        if name not in times:
            sys.exit(f"{path} has no benchmark {name}")
        return times[name]

    # (what, measured, comparison, limit); "speed" ratios are baseline time / our time, so
    # above 1 means faster than the baseline; "cost" ratios are time / time.
    rows = []
    if any(name.startswith("store_") for name in times):
        # store-bench's output (see the top of bench/store_bench.cpp).
        rows.append(("save of a one-row delta, store of 10000 rows: time / store of 100",
                     t("store_save_one_row/10000") / t("store_save_one_row/100"), "<=", 2.0))
        rows.append(("save of a one-row delta, store of 100000 rows: time / store of 100",
                     t("store_save_one_row/100000") / t("store_save_one_row/100"), "<=", 1.5))
        if "store_save_one_row_with_ids/10000" in times:
            rows.append(("save of a one-row delta with item ids, 10000 rows: time / without",
                         t("store_save_one_row_with_ids/10000") / t("store_save_one_row/10000"),
                         "<=", 1.1))
        rows.append(("save after note_own_send, 10000 sends noted: time / none",
                     t("store_save_after_note/10000") / t("store_save_after_note/0"), "<=", 1.5))
        rows.append(("load of 10000 rows: time / apply_snapshot of their text",
                     t("store_load/10000") / t("view_snapshot/10000"), "<=", 2.0))
        rows.append(("load of 100 rows: time / apply_snapshot of their text",
                     t("store_load/100") / t("view_snapshot/100"), "<=", None))
        if "store_open/100000" in times:
            rows.append(("open of a store of 100000 rows: time / its load",
                         t("store_open/100000") / t("store_load/100000"), "<=", 0.05))
        return report_rows(report, rows, times, samples)
    if "snapshot_json_parse/100" not in times and "chat_json_parse/1000" in times:
        # A run of the chat and cursor benchmarks alone (docs/performance.md, "A chat's text").
        rows = chat_rows(times, t)
        for n in (1000, 10000, 100000):
            if f"snapshot_replace/{n}" in times and f"snapshot_json_parse/{n}" in times:
                rows.append((f"apply_snapshot replacing an empty view, {n} rows: speed vs nlohmann"
                             " parse",
                             t(f"snapshot_json_parse/{n}") / t(f"snapshot_replace/{n}"), ">=", 8.0))
                rows.append((f"idle merge, {n} rows: speed vs nlohmann parse",
                             t(f"snapshot_json_parse/{n}") / t(f"snapshot_idle_merge/{n}"), ">=",
                             6.0 if n == 100000 else 8.0))
        if "view_cursor/1000000" in times:
            for name in ("view_cursor", "view_cursor_drifted"):
                rows.append((f"{name}, 1000000 rows: time / 100 rows",
                             t(f"{name}/1000000") / t(f"{name}/100"), "<=", 1.2))
        return report_rows(report, rows, times, samples)
    if "snapshot_json_parse/100" not in times:
        # A run of the consistency benchmarks alone (docs/performance.md, "The consistency
        # check").
        return report_rows(report, consistency_rows(report, t), times, samples)
    for n in (1000, 10000, 100000):
        rows.append((f"apply_snapshot replacing an empty view, {n} rows: speed vs nlohmann parse",
                     t(f"snapshot_json_parse/{n}") / t(f"snapshot_replace/{n}"), ">=", 8.0))
    for n, limit in ((1000, 8.0), (10000, 8.0), (100000, 6.0)):
        rows.append((f"idle merge, {n} rows: speed vs nlohmann parse",
                     t(f"snapshot_json_parse/{n}") / t(f"snapshot_idle_merge/{n}"), ">=", limit))
        rows.append((f"idle merge, {n} rows: speed vs nlohmann parse and free",
                     t(f"snapshot_json_parse_and_free/{n}") / t(f"snapshot_idle_merge/{n}"),
                     ">=", None))
    for n in (1000, 10000, 100000):
        rows.append((f"checking and indexing pass alone, {n} rows: speed vs nlohmann parse",
                     t(f"snapshot_json_parse/{n}") / t(f"snapshot_index_pass/{n}"), ">=", None))
    rows.append(("merge 10000 into 10000: time / 1000 into 1000",
                 t("snapshot_idle_merge/10000") / t("snapshot_idle_merge/1000"), "<=", 11.0))
    rows.append(("merge 100000 into 100000: time / 10000 into 10000",
                 t("snapshot_idle_merge/100000") / t("snapshot_idle_merge/10000"), "<=", None))
    rows.append(("apply_delta one row, view of 10000: time / view of 100",
                 t("delta_append/10000") / t("delta_append/100"), "<=", 1.2))
    rows.append(("apply_delta one row, growing 10000 to 20000: time / 100 to 200",
                 t("delta_grow/10000") / t("delta_grow/100"), "<=", None))
    rows.append(("cursor(), 10000 rows: speed vs the walk over JSON rows it replaced",
                 t("cursor_json_walk/10000") / t("view_cursor/10000"), ">=", 50.0))
    if "view_cursor/1000000" in times:
        for name, what in (("view_cursor", "cursor()"), ("view_cursor_drifted",
                                                         "cursor() of a drifted view")):
            rows.append((f"{what}, 1000000 rows: time / 100 rows",
                         t(f"{name}/1000000") / t(f"{name}/100"), "<=", 1.2))
    rows += chat_rows(times, t)
    for n in (1000, 10000):
        rows.append((f"idle merge with a change list, {n} rows: time / without",
                     t(f"snapshot_idle_merge_with_changes/{n}") / t(f"snapshot_idle_merge/{n}"),
                     "<=", 1.2))
    for n in (100, 10000):
        rows.append((f"apply_delta one row with a change list, view of {n}: time / without",
                     t(f"delta_append_with_changes/{n}") / t(f"delta_append/{n}"), "<=", 1.2))
    for n in (1000, 10000, 100000):
        rows.append((f"out-of-order merge, {n} rows: time / idle merge in order",
                     t(f"snapshot_out_of_order_merge/{n}") / t(f"snapshot_idle_merge/{n}"),
                     "<=", None))
    rows.append(("out-of-order merge 10000 into 10000: time / 1000 into 1000",
                 t("snapshot_out_of_order_merge/10000") / t("snapshot_out_of_order_merge/1000"),
                 "<=", None))
    rows += consistency_rows(report, t)
    rows.append(("parse_event 64 KiB: speed vs nlohmann JSON string",
                 t("json_parse_escaped_string_64KiB") / t("event_parse_escaped_64KiB"), ">=", 2.0))
    return report_rows(report, rows, times, samples)


def chat_rows(times, t):
    """The applies on a chat's text (bench/chat_bench.cpp), when the run has them."""
    rows = []
    if "chat_json_parse/1000" not in times:
        return rows
    for n in (1000, 10000, 100000):
        # The target is on the English rows; the CJK rows' is against those (below).
        for script, prefix, limit in (("", "chat_", 8.0), ("CJK ", "chat_cjk_", None)):
            parse = t(f"{prefix}json_parse/{n}")
            rows.append((f"chat {script}rows, {n}: apply_snapshot replacing, speed vs nlohmann"
                         " parse",
                         parse / t(f"{prefix}replace/{n}"), ">=", limit))
            rows.append((f"chat {script}rows, {n}: idle merge, speed vs nlohmann parse",
                         parse / t(f"{prefix}idle_merge/{n}"), ">=", limit))
            rows.append((f"chat {script}rows, {n}: the pass alone, speed vs nlohmann parse",
                         parse / t(f"{prefix}index_pass/{n}"), ">=", None))
        for what in ("replace", "idle_merge"):
            rows.append((f"chat rows, {n}: {what}, CJK time / English time",
                         t(f"chat_cjk_{what}/{n}") / t(f"chat_{what}/{n}"), "<=", 1.5))
        if f"chat_simdjson/{n}" in times:
            for script, prefix in (("", "chat_"), ("CJK ", "chat_cjk_")):
                for what in ("replace", "idle_merge"):
                    rows.append((f"chat {script}rows, {n}: {what}, time / simdjson On-Demand walk",
                                 t(f"{prefix}{what}/{n}") / t(f"{prefix}simdjson/{n}"), "<=", 1.5))
    return rows


def consistency_rows(report, t):
    """The consistency check: the kept answer, and what keeping it costs the applies."""
    rows = []
    # The applies of the two builds timed side by side in one benchmark (the ratio of their
    # sums is its counter), then the same from benchmarks of their own.
    for name, what in (("delta_append_tracking_cost", "apply_delta one row"),
                       ("snapshot_idle_merge_tracking_cost", "idle merge")):
        for n in (100, 10000):
            rows.append((f"{what}, {n} rows: time / without the kept answer, side by side",
                         median_counter(report, f"{name}/{n}", "tracked_over_untracked"),
                         "<=", 1.05 if n == 10000 else None))
    for name, what in (("view_inconsistency", "inconsistency(), consistent view"),
                       ("view_inconsistency_drifted", "inconsistency() answering")):
        rows.append((f"{what}, 10000 rows: time / 100 rows",
                     t(f"{name}/10000") / t(f"{name}/100"), "<=", 1.2))
        rows.append((f"{what}, 10000 rows: time / apply_delta one row at 10000",
                     t(f"{name}/10000") / t("delta_append/10000"), "<=", 0.1))
    rows.append(("full walk of 10000 rows (the check as it was): time / inconsistency() answering",
                 t("inconsistency_full_walk/10000") / t("view_inconsistency_drifted/10000"),
                 ">=", None))
    for n in (100, 10000):
        rows.append((f"apply_delta one row, view of {n}: time / without the kept answer",
                     t(f"delta_append/{n}") / t(f"delta_append_untracked/{n}"),
                     "<=", 1.05 if n == 10000 else None))
    for n in (100, 1000, 10000):
        rows.append((f"idle merge, {n} rows: time / without the kept answer",
                     t(f"snapshot_idle_merge/{n}") / t(f"snapshot_idle_merge_untracked/{n}"),
                     "<=", 1.05 if n == 10000 else None))
    return rows


def report_rows(report, rows, times, samples):
    """Prints the ratios and the times; 0 when every target is met, else 1."""
    context = report.get("context", {})
    loads = context.get("load_avg", [])
    repetitions = max(len(values) for values in samples.values())
    print(f"load average at start: {', '.join(f'{x:.2f}' for x in loads)}; "
          f"median of {repetitions} repetitions")
    print()
    print("| measure | ratio | target | met |")
    print("|---|---:|---:|---|")
    all_met = True
    for what, value, comparison, limit in rows:
        if limit is None:  # shown for the account of the figures around it, no target
            print(f"| {what} | {value:.2f} | | |")
            continue
        met = value >= limit if comparison == ">=" else value <= limit
        all_met = all_met and met
        print(f"| {what} | {value:.2f} | {comparison} {limit:g} | {'yes' if met else 'NO'} |")
    print()
    print("| for reference | time |")
    print("|---|---:|")
    for name in sorted(times):
        print(f"| {name} | {times[name] / 1e3:,.3f} us |")
    return 0 if all_met else 1


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    sys.exit(main(sys.argv[1]))
