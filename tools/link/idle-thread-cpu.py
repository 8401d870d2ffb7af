#!/usr/bin/env python3
"""Per-thread CPU of one idle plug-in instance, as a share of one core.

Runs `vsthost hold BUNDLE ...` (loaded, prepared, no editor, transport stopped; with
--silent-blocks it gets silent blocks at the real-time pace), lets it settle, then reads every
thread's time on the CPU from /proc/<pid>/task/<tid>/schedstat (nanoseconds; utime + stime of
/proc/<pid>/task/<tid>/stat where schedstat is missing) at the start and the end of the window.

usage: idle-thread-cpu.py VSTHOST BUNDLE [--seconds 20] [--settle 3] [--silent-blocks] [--wakeups]
       idle-thread-cpu.py --pid PID [--seconds 20] [--settle 0] [--expect NAME ...] [--wakeups]
                                                    (a running process, e.g. a DAW)
Prints one line per thread that ran: name, tid, percent of one core; then the whole process.
With --wakeups each line ends with how often the thread was put on a CPU per second (the third
field of schedstat; a thread that sleeps between runs wakes that often).
A measurement that cannot be taken (the process gone before the last read, an --expect'ed thread
missing at either read) ends with a message and exit status 1.
The link client's poll thread is named "veltrane-link-b", "-v" or "-l" (beat, vocal, limiter role).
"""
import argparse
import os
import subprocess
import sys
import time


class MeasurementError(Exception):
    pass


def thread_times(pid, when):
    """{tid: (name, ns on the CPU, times run)}; times run is 0 where schedstat is missing."""
    times = {}
    tick = os.sysconf("SC_CLK_TCK")
    try:
        tids = os.listdir("/proc/%d/task" % pid)
    except OSError:
        raise MeasurementError("process %d is gone %s: no measurement" % (pid, when))
    for tid in tids:
        base = "/proc/%d/task/%s" % (pid, tid)
        try:
            with open(base + "/comm") as f:
                name = f.read().strip()
            try:
                with open(base + "/schedstat") as f:
                    fields = f.read().split()
                ns, runs = int(fields[0]), int(fields[2])
            except OSError:
                with open(base + "/stat") as f:
                    fields = f.read().rsplit(")", 1)[1].split()
                ns, runs = (int(fields[11]) + int(fields[12])) * 1_000_000_000 // tick, 0
            times[int(tid)] = (name, ns, runs)
        except (OSError, IndexError, ValueError):
            pass  # the thread ended meanwhile
    if not os.path.exists("/proc/%d/task" % pid):
        raise MeasurementError("process %d ended during the read %s: no measurement" % (pid, when))
    return times


def check_expected(times, expected, when):
    names = {entry[0] for entry in times.values()}
    missing = [name for name in expected if name not in names]
    if missing:
        raise MeasurementError("no thread named %s %s" % (", ".join(repr(m) for m in missing), when))


def main():
    try:
        return measure()
    except MeasurementError as error:
        print("idle-thread-cpu: %s" % error, file=sys.stderr)
        return 1


def measure():
    parser = argparse.ArgumentParser()
    parser.add_argument("vsthost", nargs="?")
    parser.add_argument("bundle", nargs="?")
    parser.add_argument("--pid", type=int)
    parser.add_argument("--seconds", type=float, default=20.0)
    parser.add_argument("--settle", type=float, default=None)
    parser.add_argument("--silent-blocks", action="store_true")
    parser.add_argument("--expect", action="append", default=[], metavar="NAME",
                        help="a thread that must be there at both reads (repeatable)")
    parser.add_argument("--wakeups", action="store_true",
                        help="also print how often each thread ran per second")
    args = parser.parse_args()
    if (args.pid is None) == (args.bundle is None):
        parser.error("give VSTHOST and BUNDLE, or --pid")
    settle = args.settle if args.settle is not None else (0.0 if args.pid else 3.0)

    host = None
    if args.pid is not None:
        pid = args.pid
    else:
        command = [args.vsthost, "hold", args.bundle, str(args.seconds + settle + 2.0)]
        if args.silent_blocks:
            command.append("--silent-blocks")
        host = subprocess.Popen(command, stdout=subprocess.PIPE, text=True)
        line = host.stdout.readline()
        if not line.startswith("holding "):
            print("vsthost did not hold the plug-in: %r" % line, file=sys.stderr)
            return 1
        pid = int(line.split()[1])

    time.sleep(settle)
    before, start = thread_times(pid, "at the first read"), time.monotonic()
    check_expected(before, args.expect, "at the first read")
    time.sleep(args.seconds)
    after, elapsed = thread_times(pid, "at the last read"), time.monotonic() - start
    check_expected(after, args.expect, "at the last read")
    if host is not None:
        host.wait()

    total, total_runs = 0, 0
    for tid, (name, ns, runs) in sorted(after.items()):
        _, ns_before, runs_before = before.get(tid, (name, 0, 0))
        used, ran = ns - ns_before, runs - runs_before
        total += used
        total_runs += ran
        if used > 0:
            line = "%-16s %7d %7.3f %%" % (name, tid, 100.0 * used / 1e9 / elapsed)
            print(line + (" %8.1f /s" % (ran / elapsed) if args.wakeups else ""))
    line = "%-16s %7s %7.3f %%" % ("(process)", "", 100.0 * total / 1e9 / elapsed)
    print(line + (" %8.1f /s" % (total_runs / elapsed) if args.wakeups else ""))
    return 0


if __name__ == "__main__":
    sys.exit(main())
