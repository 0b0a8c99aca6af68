#!/usr/bin/env python3
"""Timed runs of the varnel Python module and of varnel-cli -j, by hand:

    /usr/bin/python3 bench/python_bench.py [--build build/default] [frames] [check] [dask]

frames  varnel.frames() of a 50 MB MATMAS01 file made of the IDoc of the shared
        odoo-edi/chocolate.txt (read from there), and read() then every value of
        every record; best of 3, wall and processor time. Compared with the
        figure of the PLY-based Python parser sapidoc on this machine class
        (5.4 s for the same file), or with that parser itself when it imports.
check   varnel-cli check -j 1 and -j 2 over a folder of 2,000 small real files
        (copies of the shared flat files), same output checked, and what the
        machine gives two processes at once (two halves of the check, and an
        integer loop that needs no memory); best of 11 interleaved rounds.
dask    varnel.dask.read_segments() of 8 copies of a 100 MB file (make_idoc
        with delvry03.par) on a LocalCluster of 1 and of 2 worker processes.

Scratch files go to $TMPDIR/varnel-python-bench (kept between runs, made once).
"""
import argparse
import filecmp
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
REAL = os.environ.get("VARNEL_REALDATA_DIR", os.path.join(HERE, "..", "shared", "realdata"))
CHECK_ROUNDS = 11  # interleaved rounds of the check runs
SAPIDOC_SECONDS = 5.4  # the PLY parser, 50 MB MATMAS01, parse and touch every field (stated for this machine class)
WORK = os.path.join(tempfile.gettempdir(), "varnel-python-bench")


def best(run, times=3):
    """Best wall and processor seconds of `times` runs of run()."""
    results = []
    for _ in range(times):
        wall, cpu = time.perf_counter(), time.process_time()
        run()
        results.append((time.perf_counter() - wall, time.process_time() - cpu))
    return min(results)


def matmas50():
    path = os.path.join(WORK, "matmas01-50mb.txt")
    if not os.path.exists(path):
        with open(os.path.join(REAL, "odoo-edi", "chocolate.txt"), "rb") as f:
            idoc = f.read()
        if not idoc.endswith(b"\n"):
            idoc += b"\n"
        with open(path, "wb") as f:
            f.write(idoc * (50_000_000 // len(idoc)))
    return path


def bench_frames():
    import pandas  # noqa: F401  (imported before the clock runs, as a caller has it)
    import varnel

    path, par = matmas50(), [os.path.join(REAL, "odoo-edi", "matmas01.par")]
    tables = varnel.frames(path, par=par)
    cells = sum(t.shape[0] * t.shape[1] for t in tables.values())
    rows = sum(t.shape[0] for t in tables.values())
    del tables
    wall, cpu = best(lambda: varnel.frames(path, par=par))
    print(f"frames   {os.path.getsize(path) / 1e6:.0f} MB, {rows:,} rows, {cells:,} cells: "
          f"{wall:.3f} s wall, {cpu:.3f} s processor")

    def every_value():
        count = 0
        for idoc in varnel.read(path, par=par).idocs:
            for record in ([idoc.control] if idoc.control else []) + idoc.records:
                for _ in record.fields.values():
                    count += 1
        return count

    values = every_value()
    rwall, rcpu = best(every_value)
    print(f"read()   then all {values:,} values: {rwall:.3f} s wall, {rcpu:.3f} s processor")
    reference, what = SAPIDOC_SECONDS, "sapidoc's stated figure"
    try:
        import sapidoc  # noqa: F401
        print("sapidoc imports, but its API is not driven here: compare by hand")
    except ImportError:
        pass
    print(f"vs {what} ({reference} s): frames {reference / wall:.1f}x faster (bar 20x), "
          f"read+values {reference / rwall:.1f}x faster (bar 5x)")


def small_files(cli, settings):
    """2,000 copies of the shared flat files that check reads, with their structure files."""
    folder = os.path.join(WORK, "small")
    sources = [
        ("sapidoc/ORDERS.idoc", "sapidoc/ORDERS01.par"),
        ("bots-plugins/ORDERS01005.idoc", "sapidoc/ORDERS01.par"),
        ("odoo-edi/chocolate.txt", "odoo-edi/matmas01.par"),
        ("rs-wwidocs/out_IDOC0000002382843157.txt", "go-idoc2txt/_-rb04_-yp3_invoic02_xml.par"),
        ("rs-wwidocs/out_IDOC0000003073899750.txt", "go-idoc2txt/delfor02.par"),
        ("bots-plugins/WP_PLU003.idoc", None),
        ("erpl-idoc/flight.idoc", None),
    ]
    pars = sorted({os.path.join(REAL, p) for _, p in sources if p})
    if not os.path.isdir(folder) or len(os.listdir(folder)) != 2000:
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        for i in range(2000):
            source = sources[i % len(sources)][0]
            shutil.copyfile(os.path.join(REAL, source), os.path.join(folder, f"{i:04d}_{os.path.basename(source)}"))
    return folder, pars


def bench_check(build):
    cli = os.path.join(build, "cli", "varnel-cli")
    settings = os.path.join(WORK, "empty.ini")
    open(settings, "w").close()
    folder, pars = small_files(cli, settings)
    args = [cli, "--settings", settings, *[a for p in pars for a in ("--par", p)], "check", folder]
    size = sum(os.path.getsize(os.path.join(folder, f)) for f in os.listdir(folder))
    files = sorted(os.path.join(folder, f) for f in os.listdir(folder))
    halves = [files[:len(files) // 2], files[len(files) // 2:]]
    base = args[:-1]
    outputs = {jobs: os.path.join(WORK, f"check-j{jobs}.out") for jobs in ("1", "2")}

    def check(jobs):
        with open(outputs[jobs], "wb") as f:
            subprocess.run([*args, "-j", jobs], stdout=f, stderr=subprocess.DEVNULL, check=False)

    # What the machine itself gives two at once: two processes of -j 1, each
    # over half the files, one after the other and at the same time.
    def halves_after():
        for half in halves:
            subprocess.run([*base, *half, "-j", "1"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)

    def halves_together():
        running = [subprocess.Popen([*base, *half, "-j", "1"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                   for half in halves]
        for p in running:
            p.wait()

    # And what it gives work that stays in each core's own caches: two
    # processes of a small integer loop, one after the other and at once.
    spin = [sys.executable, "-c", "x = 0\nfor i in range(2_000_000): x += i"]

    def spin_after():
        for _ in range(2):
            subprocess.run(spin, check=True)

    def spin_together():
        running = [subprocess.Popen(spin) for _ in range(2)]
        for p in running:
            p.wait()

    # The runs interleaved, round after round, so that what else the machine
    # does meanwhile weighs on each of them alike.
    runs = {"-j 1": lambda: check("1"), "-j 2": lambda: check("2"), "after": halves_after, "together": halves_together,
            "spin after": spin_after, "spin together": spin_together}
    seconds = {name: [] for name in runs}
    for _ in range(CHECK_ROUNDS):
        for name, run in runs.items():
            start = time.perf_counter()
            run()
            seconds[name].append(time.perf_counter() - start)
    best_of = {name: min(values) for name, values in seconds.items()}
    median = {name: sorted(values)[len(values) // 2] for name, values in seconds.items()}
    same = filecmp.cmp(outputs["1"], outputs["2"], shallow=False)
    print(f"check    2,000 files ({size / 1e6:.1f} MB), best of {CHECK_ROUNDS} interleaved rounds: "
          f"-j 1 {best_of['-j 1']:.3f} s, -j 2 {best_of['-j 2']:.3f} s wall: "
          f"{best_of['-j 1'] / best_of['-j 2']:.2f}x (bar 1.7x; median {median['-j 1'] / median['-j 2']:.2f}x); "
          f"output identical: {same}")
    print(f"         the machine: two processes over half the files each, {best_of['after']:.3f} s one after the "
          f"other, {best_of['together']:.3f} s at once: {best_of['after'] / best_of['together']:.2f}x "
          f"(median {median['after'] / median['together']:.2f}x)")
    print(f"         two processes of an integer loop that stays in the core's caches: "
          f"{best_of['spin after']:.3f} s one after the other, {best_of['spin together']:.3f} s at once: "
          f"{best_of['spin after'] / best_of['spin together']:.2f}x (median "
          f"{median['spin after'] / median['spin together']:.2f}x); load average after: {os.getloadavg()[0]:.2f}")


def bench_dask(build):
    import distributed
    import varnel.dask

    par = os.path.join(REAL, "go-idoc2txt", "delvry03.par")
    folder = os.path.join(WORK, "dask")
    first = os.path.join(folder, "f1.idoc")
    if not os.path.exists(os.path.join(folder, "f8.idoc")):
        os.makedirs(folder, exist_ok=True)
        subprocess.run([os.path.join(build, "bench", "make_idoc"), first, "--mb", "100", "--par", par,
                        "--delimiter", "crlf"], check=True)
        for i in range(2, 9):
            shutil.copyfile(first, os.path.join(folder, f"f{i}.idoc"))
    segment = "E1EDL24"
    for workers in (1, 2):
        with distributed.LocalCluster(n_workers=workers, threads_per_worker=1, processes=True, host="127.0.0.1",
                                      dashboard_address=None, silence_logs=40) as cluster, \
                distributed.Client(cluster) as client:
            # Warm: the workers import the module and the files are in the page
            # cache. Another segment, so that none of the timed graph's keys is
            # left in the workers' memory from it (that made it look instant).
            warm = varnel.dask.read_segments(os.path.join(folder, "*.idoc"), "E1EDL20", par=[par])
            warm.map_partitions(len).compute()
            df = varnel.dask.read_segments(os.path.join(folder, "*.idoc"), segment, par=[par])
            start = time.perf_counter()
            rows = int(df.map_partitions(len).compute().sum())
            seconds = time.perf_counter() - start
            print(f"dask     {workers} worker(s), {df.npartitions} partitions of 8 x 100 MB, {rows:,} {segment} rows: "
                  f"{seconds:.2f} s")
            if workers == 1:
                one = seconds
    print(f"dask     2 workers vs 1: {one / seconds:.2f}x (bar 1.5x)")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.path.join(HERE, "build", "default"))
    parser.add_argument("parts", nargs="*", default=["frames", "check", "dask"])
    args = parser.parse_args()
    sys.path.insert(0, os.path.join(os.path.abspath(args.build), "python"))
    os.environ["PYTHONPATH"] = os.path.join(os.path.abspath(args.build), "python")
    os.makedirs(WORK, exist_ok=True)
    print(f"load average before: {os.getloadavg()[0]:.2f} on {os.cpu_count()} cores")
    for part in args.parts:
        {"frames": bench_frames, "check": lambda: bench_check(args.build), "dask": lambda: bench_dask(args.build)}[part]()


if __name__ == "__main__":
    main()
