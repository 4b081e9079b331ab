#!/usr/bin/env python3
"""Turns Google Benchmark JSON output into the figures table of bench/README.md.

    bench/bench_table.py [--readme bench/README.md] RESULT.json...

Each RESULT.json is one benchmark program's output with
--benchmark_repetitions and --benchmark_report_aggregates_only. The table
goes between the "figures" markers at the top of the README (they are added
when missing); every other section of the README, each part's own prose, is
left as it is. Standard library only.

The goals are those the project set for each figure; the table below maps
benchmark names to them and to the baseline measured beside them in the same
run, since the benchmarks themselves only carry their names.
"""

import argparse
import json
import os
import re
import sys
import time

BEGIN = "<!-- figures: begin (written by bench/bench_table.py; edit the script, not this table) -->"
END = "<!-- figures: end -->"

UNIT_NS = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}

# (pattern on the run name, figure, what is measured, goal: (kind, limit),
#  baseline name made from the match, or None). Kinds: "time" (median under
#  limit ns), "ratio" (median / baseline median at most limit), "plus" (median
#  at most the baseline's median + limit ns; the ratio column then shows the
#  difference, and a limit of None shows it for reference), "most" (a count
#  at most limit), None (no goal of its own: shown for reference), "size"
#  (median under limit KiB). "value" picks the figure: "real" (wall or
#  manual time), "cpu", "counter:NAME" (a counter in microseconds),
#  "count:NAME" (a counter that counts) or "kb:NAME" (a counter in KiB, a
#  size). A figure's text may name a string of its program's context as {key}.
FIGURES = [
    # Tree model: linear in rows and within 3x of a plain scan of the same rows.
    (r"BM_(CollapseAll|ExpandAll|FindByProcedure)/(\d+)$", "Tree: {0} over {1} rows", "cpu",
     ("ratio", 3.0), "BM_ScanLevels/{1}"),
    (r"BM_(Scan|ScanLevels)/(\d+)$", "Tree: plain {0} of {1} rows (baseline)", "cpu", None, None),
    # Platform: Queue within 2x of memcpy of the same bytes; events.
    (r"BM_QueueFetchPut/(\d+)$", "Queue: fetch + write back, {0} rows", "cpu", ("ratio", 2.0),
     "BM_MemcpyFetchPut/{0}"),
    (r"BM_QueueAppendReload/(\d+)$", "Queue: append, storage kept, {0} rows", "cpu", ("ratio", 2.0),
     "BM_MemcpyAppend/{0}"),
    # A new table: within 1.3x of a plain copy into freshly reserved memory.
    (r"BM_QueueAppendNew/(\d+)$", "Queue: append to a new table, {0} rows", "cpu", ("ratio", 1.3),
     "BM_MemcpyAppendNew/{0}"),
    (r"BM_(Memcpy\w+)/(\d+)$", "Queue: {0}, {1} rows (baseline)", "cpu", None, None),
    (r"BM_EventSameThread$", "Event handled on its own thread", "cpu", ("time", 1e3), None),
    (r"BM_EventSameThreadWithRefresh$", "Event on its own thread, with the redisplay", "cpu",
     ("time", 1e3), None),
    (r"BM_EventAcrossThreads.*$", "Event handed over from another thread", "real", ("time", 20e3), None),
    # Module lifecycle and one run of the window.
    (r"BM_LoadInitKillUnload.*$", "dlopen + KESTO_INIT + KESTO_KILL + dlclose", "real", ("time", 5e6),
     "BM_LoadUnload"),
    (r"BM_LoadUnload.*$", "dlopen + dlclose alone (baseline)", "real", None, None),
    (r"BM_TreeAppToSetUpNotification.*$", "TreeApp: call to notification code 1", "real",
     ("time", 1e6), None),
    (r"BM_TreeAppOpenAndClose.*$", "TreeApp: whole open and close", "real", None, None),
    # The session's recording costs nothing measurable: within 5% of the same run without it,
    # by CPU time (the wall time carries the settings file's fsync, which varies by more).
    (r"BM_TreeAppRecorded/1$", "TreeApp: open and close, session recorded", "cpu",
     ("ratio", 1.05), "BM_TreeAppRecorded/0"),
    (r"BM_TreeAppRecorded/0$", "TreeApp: open and close, not recorded (baseline)", "cpu", None,
     None),
    (r"BM_TreeAppSelectionsRecorded/1$", "TreeApp: 50 selections, session recorded", "cpu",
     ("ratio", 1.05), "BM_TreeAppSelectionsRecorded/0"),
    (r"BM_TreeAppSelectionsRecorded/0$", "TreeApp: 50 selections, not recorded (baseline)",
     "cpu", None, None),
    (r"BM_CloseManyWindows.*$", "TreeApp: closing 100 windows on 100 threads at once", "real",
     ("time", 20e6), "BM_JoinManyThreads"),
    (r"BM_JoinManyThreads.*$", "100 waiting threads released and joined (baseline)", "real", None,
     None),
    # Events, search and launching.
    (r"BM_LaunchAcceptedEntry/(\d+).*$", "Launch: accepted entry to the started thread (/{0})",
     "counter:median_us", ("time", 200e3), None),
    (r"BM_SearchMiss/(\d+)$", "Search: a miss over {0} captions", "cpu", ("ratio", 2.0),
     "BM_ReadCaptions/{0}"),
    (r"BM_(ReadCaptions|FoldAndFind)/(\d+)$", "Search: {0} over {1} captions (baseline)", "cpu", None,
     None),
    # Rights store: one right within 1.5x of the raw prepared SELECT that
    # makes the same lookups (the user's row, the user's and the group's
    # rule by primary key) at every size, shown also beside one rule's
    # SELECT alone; an opening within 1.3x of the same lookups raw in one
    # read transaction (the user once, both rules of each of the eight
    # procedures), shown also beside eight group rules' SELECTs alone; on
    # the server within 4x of the file and within 1.5x of eight raw SELECTs
    # of the clerk's in one pipeline.
    (r"BM_(VerifyByGroupRule|VerifyByUserRule)/(\d+)$",
     "Rights store: {0}, {1} users and 10x as many rules", "real", ("ratio", 1.5),
     "BM_Raw{0}/{1}"),
    (r"BM_(VerifyByGroupRule|VerifyByUserRule)/(\d+)$",
     "Rights store: {0}, {1} users, beside one rule's SELECT alone", "real", None,
     "BM_RawRuleSelect/{1}"),
    (r"BM_Raw(VerifyByGroupRule|VerifyByUserRule)/(\d+)$",
     "SQLite: a raw prepared SELECT of the user and both rules, {1} users, as {0} (baseline)",
     "real", None, None),
    (r"BM_(VerifyNoRule|VerifyUnknownUser)/(\d+)$",
     "Rights store: {0}, {1} users and 10x as many rules", "real", ("time", 20e3), None),
    (r"BM_RawRuleSelect/(\d+)$", "SQLite: a raw prepared rule SELECT, {0} users (baseline)", "real",
     None, None),
    (r"BM_FileOpening/(\d+)$", "Rights store: an opening's eight checks, file, {0} users", "real",
     ("ratio", 1.3), "BM_RawOpeningBothRules/{0}"),
    (r"BM_FileOpening/(\d+)$",
     "Rights store: an opening's eight checks, file, {0} users, beside eight group rules alone",
     "real", None, "BM_RawOpening/{0}"),
    (r"BM_RawOpeningBothRules/(\d+)$",
     "SQLite: the user and eight procedures' both rules raw in one read transaction, {0} users "
     "(baseline)", "real", None, None),
    (r"BM_RawOpening/(\d+)$",
     "SQLite: eight raw rule SELECTs in one read transaction, {0} users (baseline)", "real", None,
     None),
    (r"BM_Server(Verify\w+)$", "Rights store on the server: {0}, 10000 users", "real", None,
     "BM_{0}/10000"),
    (r"BM_ServerOpening$", "Rights store: an opening's eight checks, server", "real",
     ("time", 2e6), None),
    (r"BM_ServerOpening$", "Rights store: an opening's eight checks, server beside file", "real",
     ("ratio", 4.0), "BM_FileOpening/10000"),
    (r"BM_ServerOpening$", "Rights store: an opening's eight checks, server beside one pipeline",
     "real", ("ratio", 1.5), "BM_ServerRawPipeline"),
    (r"BM_ServerRawPipeline$",
     "libpq: eight raw rule SELECTs of the clerk's in one pipeline (baseline)", "real", None, None),
    (r"BM_ServerRoundTrips$", "libpq: eight round trips that read nothing, one after another",
     "real", None, "BM_ServerRawPipeline"),
    (r"BM_ServerOneRoundTrip$", "libpq: one round trip that reads nothing (the floor of an "
     "opening on the server), beside the file's opening", "real", None, "BM_FileOpening/10000"),
    # kesto-admin, whole processes: each command at 10^5 users and 10^6 rules
    # within 1.5x of itself at 10^2 users.
    # The same on a server (BM_AdminServer*). Two listings grow with the
    # store by what they print: can for a user of a group with a rule on half
    # of the procedures (5 lines at 10^2 users, 5000 at 10^5), and the list of
    # every user. can is measured flat for a group with as many rules at both
    # sizes (CanFewRules), the file's list beside the sqlite3 program
    # printing the same rows in columns. A group's grant of a menu entry that
    # moves it names each of the group's users in its warning (one at 10^2
    # users, 1000 at 10^5); without the warning (GrantMenuEntry) it is flat.
    (r"BM_Admin((?!(Server)?(Can|UserList|GrantMenuEntryWarned)/)\w+)/100000$",
     "kesto-admin: {0}, 10^5 users and 10^6 rules", "real", ("ratio", 1.5), "BM_Admin{0}/100"),
    (r"BM_Admin((Server)?(Can|UserList))/100000$",
     "kesto-admin: {0}, 10^5 users and 10^6 rules (prints 1000x the lines)", "real", None,
     "BM_Admin{0}/100"),
    (r"BM_Admin((Server)?GrantMenuEntryWarned)/100000$",
     "kesto-admin: {0}, 10^5 users and 10^6 rules (names 1000x the users)", "real", None,
     "BM_Admin{0}/100"),
    (r"BM_AdminUserList/(\d+)$", "kesto-admin: user list, {0} users", "real", ("ratio", 1.5),
     "BM_SqliteUserList/{0}"),
    (r"BM_SqliteUserList/(\d+)$", "sqlite3: the same users' rows in columns, {0} users (baseline)",
     "real", None, None),
    (r"BM_Admin((?!UserList/)\w+)/100$", "kesto-admin: {0}, 10^2 users and 10^3 rules (baseline)",
     "real", None, None),
    # A whole office at nine o'clock: one run of office_bench, its figures the
    # median and p99 of every sign-in and opening in it. No wrong answer and
    # no failure.
    (r"BM_Office/(\d+)$", "Office at nine, {0} workstations: sign-in (the claim, then the user's "
     "connection), median", "counter:sign_in_median_us", None, None),
    (r"BM_Office/(\d+)$", "Office at nine, {0} workstations: sign-in, p99",
     "counter:sign_in_p99_us", None, None),
    (r"BM_Office/(\d+)$", "Office at nine, {0} workstations: opening (the tree window's ten "
     "checks together), median", "counter:opening_median_us", None, None),
    (r"BM_Office/(\d+)$", "Office at nine, {0} workstations: opening, p99",
     "counter:opening_p99_us", None, None),
    (r"BM_Office/(\d+)$", "Office at nine, {0} workstations: all signed in, from the start "
     "(arriving within 10 s)", "counter:all_signed_in_us", None, None),
    (r"BM_Office/(\d+)$", "Office at nine, {0} workstations: server connections in use, most "
     "seen (server: {office_server})", "count:connections", None, None),
    (r"BM_Office/(\d+)$", "Office at nine, {0} workstations: openings", "count:openings", None,
     None),
    (r"BM_Office/(\d+)$", "Office at nine, {0} workstations: sign-ins or openings that failed",
     "count:failures", ("most", 0), None),
    (r"BM_Office/(\d+)$", "Office at nine, {0} workstations: wrong answers (a right as it was "
     "before the last change)", "count:wrong_answers", ("most", 0), None),
    (r"BM_(ProcedureSetting|ControlSetting)$", "Rights store: {0}", "real", None, None),
    (r"BM_OpenLargeStore$", "Rights store: opening 10^4 users and 10^5 rules", "real", ("time", 2e6),
     "BM_OpenSmallStore"),
    (r"BM_OpenSmallStore$", "Rights store: opening a store of one user (baseline)", "real", None,
     None),
    (r"BM_OpenAndCloseTreeApp/1.*$", "TreeApp with the rights store, a clerk", "counter:median_us",
     ("time", 2e6), "BM_OpenAndCloseTreeApp/0"),
    (r"BM_OpenAndCloseTreeApp/2.*$", "TreeApp with the rights store, an administrator",
     "counter:median_us", ("time", 2e6), "BM_OpenAndCloseTreeApp/0"),
    (r"BM_OpenAndCloseTreeApp/0.*$", "TreeApp with the scripted provider (baseline)", "counter:median_us",
     None, None),
    # The Qt display (offscreen).
    (r"BM_OpenTreeWindow.*$", "Qt: menu command to the tree window painted", "real", ("time", 50e6),
     "BM_MinimalTreeView"),
    # The tree window beside plain Qt building the same ten controls (a
    # one-widget QTreeView program was the wrong anchor: the ten controls
    # alone cost several times its figure).
    (r"BM_OpenTreeWindow.*$", "Qt: tree window beside the same ten controls in plain Qt", "real",
     ("ratio", 1.15), "BM_SameControlsPlainQt"),
    (r"BM_MinimalTreeView.*$", "Qt: minimal QTreeView program (baseline)", "real", None, None),
    (r"BM_SameControlsPlainQt.*$", "Qt: the same controls in plain Qt (baseline)", "real", None,
     None),
    (r"BM_ClickToRepaint.*$", "Qt: click to repaint", "real", ("time", 2e6), None),
    (r"BM_BigList(Open|ExpandAll|Scroll|ChangeOneRow)/100000$", "Qt: 10^5 rows, {0}", "real",
     ("time", 100e6), None),
    # 10^6 rows: opening within 1.5x of a plain QTreeView over a minimal model of
    # the same rows, expanding every branch within 1x of QTreeView::expandAll,
    # one row changed and redisplayed under 5 ms.
    (r"BM_BigListOpen/1000000$", "Qt: 10^6 rows, opening the window", "real", ("ratio", 1.5),
     "BM_PlainListOpen/1000000"),
    (r"BM_BigListExpandAll/1000000$", "Qt: 10^6 rows, expanding every branch", "real",
     ("ratio", 1.0), "BM_PlainListExpandAll/1000000"),
    (r"BM_BigListChangeOneRow/1000000$", "Qt: 10^6 rows, one row changed and redisplayed", "real",
     ("time", 5e6), None),
    (r"BM_BigListScroll/1000000$", "Qt: 10^6 rows, scrolling end to end", "real", ("time", 100e6),
     None),
    (r"BM_PlainList(Open|ExpandAll)/(\d+)$", "Qt: plain QTreeView, {0}, {1} rows (baseline)", "real",
     None, None),
    # The host's --screenshot after the tree window's first paint, beside a
    # minimal Qt program's grab of two windows of the same sizes to PNG.
    (r"BM_HostScreenshot.*$", "Host: --screenshot, the tree's first paint to the session's end",
     "real", ("ratio", 1.5), "BM_MinimalGrab"),
    # Starting and signing in, whole processes: the sign-in window beside a
    # minimal Qt program's first paint (offscreen), and Enter to the tree
    # window painted (Xvfb) within the Argon2id verify alone + 8 ms, beside a
    # plain Qt program that does the same verify and shows a QTreeView.
    (r"BM_StartToSignInPainted.*$", "Host: start to the sign-in window painted", "real",
     ("ratio", 1.5), "BM_MinimalQtFirstPaint"),
    (r"BM_MinimalQtFirstPaint.*$", "Minimal Qt program: start to first paint (baseline)", "real",
     None, None),
    (r"BM_EnterToTreePainted.*$",
     "Host: Enter in the sign-in window to the tree window painted (Xvfb)", "real",
     ("plus", 8e6), "BM_Argon2idVerify"),
    (r"BM_PlainEnterToTreePainted.*$",
     "Plain Qt program: Enter, the same verify, a QTreeView painted (Xvfb, anchor)", "real",
     ("plus", None), "BM_Argon2idVerify"),
    (r"BM_Argon2idVerify.*$", "Argon2id verify alone, the store's parameters (baseline)", "real",
     None, None),
    (r"BM_MinimalGrab.*$", "Minimal Qt program: two windows grabbed to one PNG (baseline)", "real",
     None, None),
    # Memory over a working day: kesto-host's resident set after 10,000
    # openings of the tree window within 1 MB of itself after 100.
    (r"BM_HostMemoryOverOpenings.*$",
     "Host: resident set's growth from the 100th to the 10,000th tree window", "kb:growth_kb",
     ("size", 1024), None),
    (r"BM_HostMemoryOverOpenings.*$", "Host: resident set after 100 tree windows", "kb:rss_100_kb",
     None, None),
    (r"BM_HostMemoryOverOpenings.*$", "Host: resident set after 10,000 tree windows",
     "kb:rss_10000_kb", None, None),
]


# Programs whose figures are those of another program's benchmarks run in
# another setting: (the figure's prefix there, the prefix here). qt_bench's
# openings run again on a real X server (Xvfb) as qt_bench_xvfb.
VARIANTS = {
    "qt_bench_xvfb": ("Qt:", "Qt on Xvfb:"),
}


def base_name(run_name):
    """A run name without the harness's own suffixes (/manual_time, /iterations:N ...)."""
    parts = [p for p in run_name.split("/")
             if not re.match(r"(manual_time|real_time|iterations:\d+|repeats:\d+|min_time:.*|threads:\d+)$", p)]
    return "/".join(parts)


def load(paths):
    """{program: {name: {aggregate: entry}}}, and the runs' contexts."""
    results, contexts = {}, {}
    for path in paths:
        with open(path, encoding="utf-8") as f:
            text = f.read()
        # A program's own lines before or after the JSON are skipped.
        start = text.find("{")
        try:
            data = json.JSONDecoder().raw_decode(text[start:])[0] if start >= 0 else {}
        except ValueError:
            print(f"{path}: no benchmark results (the program failed?)", file=sys.stderr)
            data = {}
        program = os.path.splitext(os.path.basename(path))[0]
        contexts[program] = data.get("context", {})
        runs = results.setdefault(program, {})
        single = {}
        for b in data.get("benchmarks", []):
            name = base_name(b.get("run_name", b["name"]))
            if b.get("run_type") == "aggregate":
                runs.setdefault(name, {})[b["aggregate_name"]] = b
            elif b.get("repetitions") == 1 and not b.get("error_occurred"):
                single[name] = b
        # A benchmark of one run (office_bench) is its own median, without a spread.
        for name, b in single.items():
            runs.setdefault(name, {}).setdefault("median", b)
    return results, contexts


def value_ns(entry, value):
    """The figure in ns, in KiB for a size ("kb:NAME"), or a count ("count:NAME")."""
    if value.startswith("kb:") or value.startswith("count:"):
        counter = entry.get(value.split(":", 1)[1])
        return None if counter is None else float(counter)
    if value.startswith("counter:"):
        counter = entry.get(value.split(":", 1)[1])
        return None if counter is None else float(counter) * 1e3
    key = "cpu_time" if value == "cpu" else "real_time"
    return float(entry[key]) * UNIT_NS.get(entry.get("time_unit", "ns"), 1.0)


def show_kb(kb):
    if kb is None:
        return "—"
    if abs(kb) >= 1024:
        return f"{kb / 1024:.3g} MB"
    return f"{kb:.3g} KB" if abs(kb) < 1000 else f"{kb:.0f} KB"


def show(ns):
    if ns is None:
        return "—"
    for unit, scale in (("s", 1e9), ("ms", 1e6), ("us", 1e3)):
        if abs(ns) >= scale:
            v = ns / scale
            break
    else:
        unit, v = "ns", ns
    text = f"{v:.3g}"
    # 999.6 rounds to 1e+03 in three digits: shown whole instead.
    return f"{text} {unit}" if abs(v) < 1000 and "e" not in text else f"{v:.0f} {unit}"


def show_count(n):
    return "—" if n is None else f"{n:g}"


def rows(results, contexts=None):
    out = []
    for program in sorted(results):
        runs = results[program]
        context = {k: v for k, v in (contexts or {}).get(program, {}).items() if isinstance(v, str)}
        for name in sorted(runs, key=natural):
            aggregates = runs[name]
            if "median" not in aggregates:
                continue
            matched = [f for f in FIGURES if re.match(f[0], name)]
            if not matched:
                matched = [(None, name, "real", None, None)]
            for pattern, figure, value, goal, baseline in matched:
                groups = re.match(pattern, name).groups() if pattern else ()
                fmt = (show_kb if value.startswith("kb:") else
                       show_count if value.startswith("count:") else show)
                median = value_ns(aggregates["median"], value)
                spread = value_ns(aggregates["stddev"], value) if "stddev" in aggregates else None
                base = None
                base_label = "—"
                if baseline:
                    bname = baseline.format(*groups)
                    if bname in runs and "median" in runs[bname]:
                        base = value_ns(runs[bname]["median"], value)
                        base_label = bname
                ratio = median / base if median is not None and base else None
                ratio_text = "—" if ratio is None else f"{ratio:.2f}"
                verdict = "—"
                goal_text = "—"
                if goal:
                    kind, limit = goal
                    if kind == "plus":
                        ratio_text = ("—" if base is None or median is None else
                                      f"+{show(median - base)}" if median >= base else
                                      f"-{show(base - median)}")
                    if kind == "plus" and limit is None:
                        pass  # the difference, for reference
                    elif kind == "time":
                        goal_text = f"under {show(limit)}"
                        verdict = "met" if median is not None and median < limit else "not met"
                    elif kind == "size":
                        goal_text = f"under {show_kb(limit)}"
                        verdict = "met" if median is not None and median < limit else "not met"
                    elif kind == "most":
                        goal_text = f"at most {limit:g}"
                        verdict = "met" if median is not None and median <= limit else "not met"
                    elif kind == "plus":
                        goal_text = f"within {base_label} + {show(limit)}"
                        verdict = ("met" if base is not None and median <= base + limit else
                                   "not met" if base is not None else "no baseline")
                    else:
                        goal_text = f"within {limit:g}x of {base_label}"
                        verdict = ("met" if ratio is not None and ratio <= limit else
                                   "not met" if ratio is not None else "no baseline")
                shown = figure.format(*groups, **context)
                if program in VARIANTS:
                    prefix, there = VARIANTS[program]
                    if shown.startswith(prefix):
                        shown = there + shown[len(prefix):]
                out.append({
                    "program": program, "figure": shown, "name": name,
                    "goal": goal_text, "median": fmt(median),
                    "spread": "—" if spread is None else "± " + fmt(spread),
                    "baseline": base_label if baseline else "—",
                    "ratio": ratio_text, "verdict": verdict,
                })
    return out


def natural(name):
    return [int(t) if t.isdigit() else t for t in re.split(r"(\d+)", name)]


def machine(contexts):
    ctx = next(iter(contexts.values()), {})
    cpu = "unknown CPU"
    try:
        with open("/proc/cpuinfo", encoding="utf-8") as f:
            for line in f:
                if line.startswith("model name"):
                    cpu = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    load_avg = ctx.get("load_avg")
    load_text = (", load average " + " / ".join(f"{x:.1f}" for x in load_avg)) if load_avg else ""
    return (f"{ctx.get('num_cpus', '?')} CPUs ({cpu}){load_text}; run of "
            f"{ctx.get('date', time.strftime('%Y-%m-%d %H:%M'))}")


def table(results, contexts):
    lines = [
        BEGIN,
        "## Figures",
        "",
        "Written by `scripts/bench`: the release preset, every `*_bench` program with "
        "`--benchmark_repetitions=10 --benchmark_report_aggregates_only=true --benchmark_format=json` "
        "(Qt's offscreen platform), `qt_bench`'s openings again on Xvfb (`qt_bench_xvfb`), "
        "this table by `bench/bench_table.py`. Median and standard deviation of the repetitions "
        "(`office_bench` is one run of a whole office: its figures are the median and p99 of "
        "the run's sign-ins and openings, and its counts) "
        "(CPU time where the part's notes say so, otherwise wall or manual time; per-call medians "
        "where a benchmark reports them as counters); the baseline is measured in the same run, "
        "and the ratio is median over the baseline's median. Machine: " + machine(contexts) + ".",
        "",
        "| Figure | Benchmark | Goal | Median | Spread | Baseline | Ratio | Goal met |",
        "|---|---|---|---|---|---|---|---|",
    ]
    for r in rows(results, contexts):
        lines.append(f"| {r['figure']} | `{r['program']}` {r['name']} | {r['goal']} | {r['median']} | "
                     f"{r['spread']} | {r['baseline']} | {r['ratio']} | {r['verdict']} |")
    lines += ["", END]
    return "\n".join(lines)


def write_readme(path, text):
    try:
        with open(path, encoding="utf-8") as f:
            old = f.read()
    except FileNotFoundError:
        old = ""
    if BEGIN in old and END in old:
        head, rest = old.split(BEGIN, 1)
        tail = rest.split(END, 1)[1]
        new = head + text + tail
    else:
        new = text + "\n\n" + old
    with open(path, "w", encoding="utf-8") as f:
        f.write(new)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--readme", default=os.path.join(os.path.dirname(__file__), "README.md"))
    parser.add_argument("results", nargs="+")
    args = parser.parse_args()
    results, contexts = load(args.results)
    if not any(results.values()):
        print("no benchmark results", file=sys.stderr)
        return 1
    write_readme(args.readme, table(results, contexts))
    return 0


if __name__ == "__main__":
    sys.exit(main())
