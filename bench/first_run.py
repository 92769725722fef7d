#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""What a newcomer waits for: `make run` on a fresh clone, from the command to
the main window mapped on a private virtual screen (tests/e2e/lib), and what it
built on the way (ninja's steps, and whether any of them was a test, a benchmark
or a fuzz target). Each revision is cloned anew for each run; the revisions take
turns. Pin it to the cores a small machine has, e.g. `taskset -c 2,3`: `make`
builds with as many jobs as `nproc` counts.

Usage: bench/first_run.py [--repo .] [--runs 1] REVISION [REVISION ...]"""

import os
import resource
import shutil
import signal
import statistics
import subprocess
import sys
import time

from benchlib import HERE, arguments, work_folder
import orvadesk as od  # noqa: E402  (benchlib puts it on the path)


def first_run(desktop, repo, revision, work):
    clone = os.path.join(work, "clone")
    shutil.rmtree(clone, ignore_errors=True)
    subprocess.run(["git", "clone", "-q", repo, clone], check=True)
    subprocess.run(["git", "-C", clone, "checkout", "-q", revision], check=True)
    log_path = os.path.join(work, "make-run.log")
    watcher = od.MapWatcher(desktop.display)
    with open(log_path, "w") as log:
        before = resource.getrusage(resource.RUSAGE_CHILDREN)
        started = time.monotonic()
        make = subprocess.Popen(["make", "run"], cwd=clone, env=desktop.app_env(), stdout=log,
                                stderr=subprocess.STDOUT, start_new_session=True, preexec_fn=od.die_with_parent)
        try:
            seconds = watcher.wait("Orvatune", timeout=1800, proc=make) - started
        finally:
            watcher.close()
            if make.poll() is None:
                os.killpg(make.pid, signal.SIGTERM)  # make and the program it started
            make.wait()
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = after.ru_utime + after.ru_stime - before.ru_utime - before.ru_stime
    with open(log_path) as f:
        steps = [line for line in f if line.startswith("[")]
    others = [s for s in steps if any(f"{part}/" in s for part in ("tests", "bench", "fuzz"))]
    return seconds, cpu, len(steps), others


def main():
    parser = arguments(__doc__, runs=1, build=False)
    parser.add_argument("--repo", default=os.path.join(HERE, ".."))
    parser.add_argument("revisions", nargs="+")
    args = parser.parse_args()
    results = {revision: [] for revision in args.revisions}
    with work_folder("first-run") as work, od.Desktop() as desktop:
        for run in range(args.runs):
            for revision in args.revisions:
                seconds, cpu, steps, others = first_run(desktop, os.path.abspath(args.repo), revision, work)
                results[revision].append((seconds, cpu))
                print(f"run {run} {revision}: window mapped {seconds:.1f} s after `make run`, {cpu:.1f} s of "
                      f"CPU; {steps} build "
                      f"steps, {len(others)} of them tests, benchmarks or fuzz targets", file=sys.stderr,
                      flush=True)
                for step in others[:5]:
                    print("   ", step.strip(), file=sys.stderr)
    print(f"| Revision | `make run` on a fresh clone to the window, s (median of {args.runs}; {os.cpu_count()} CPUs, "
          f"nproc {len(os.sched_getaffinity(0))}) | CPU of make and all it ran, s |")
    print("|---|---:|---:|")
    for revision, runs in results.items():
        walls, cpus = [w for w, _ in runs], [c for _, c in runs]
        print(f"| {revision} | {statistics.median(walls):.1f} ({', '.join(f'{w:.1f}' for w in walls)}) | "
              f"{statistics.median(cpus):.1f} ({', '.join(f'{c:.1f}' for c in cpus)}) |")
    return 0


if __name__ == "__main__":
    sys.exit(main())
