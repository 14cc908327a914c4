"""One round: build the trees from the seed, picture everything around the
target, run the engine once while the adversary acts, put every subject back,
picture again and judge."""
import json
import os
import random
import resource
import shutil
import subprocess
import time

from . import actions as menu
from . import adversary, layout as trees, mirror_model, plan, snapshot, sysops, verdict, wine as wine_side

TARGET_FROM_ROOT = "home/parent/tgt"


class Settings:
    def __init__(self, engine, workdir, horizon_ms, min_files, max_files, engine_timeout, only, wine=None,
                 menu=None):
        self.engine, self.workdir, self.only, self.wine = engine, workdir, only, wine
        self.horizon_ms, self.min_files, self.max_files = horizon_ms, min_files, max_files
        self.engine_timeout = engine_timeout
        self.menu = menu if menu is not None else plan.menu(wine=wine is not None)


class Result:
    def __init__(self, seed, round_dir, actions):
        self.seed, self.round_dir, self.actions = seed, round_dir, actions
        self.events, self.violations, self.notes = [], [], []
        self.exit_status, self.seconds = None, 0.0


def _reporter(path):
    def report(entry):
        with open(path, "a") as f:
            f.write(json.dumps(entry) + "\n")
    return report


def _read_reports(path):
    if not os.path.exists(path):
        return []
    with open(path) as f:
        return [json.loads(line) for line in f if line.strip()]


def _launch(settings, layout, round_dir, limit):
    def lower_limit():
        resource.setrlimit(resource.RLIMIT_NOFILE, (limit, limit))

    if settings.wine:
        command, env = settings.wine.command(*wine_side.engine_paths(layout)), settings.wine.env
    else:
        command, env = [settings.engine, layout.src, layout.tgt], None
    with open(os.path.join(round_dir, "engine.out"), "wb") as out, \
            open(os.path.join(round_dir, "engine.err"), "wb") as err:
        return subprocess.Popen(command, stdout=out, stderr=err, stdin=subprocess.DEVNULL, env=env,
                                preexec_fn=lower_limit if limit else None)


def _shares(rng, acts):
    """Splits the actions over one to three adversary processes."""
    count = rng.randint(1, min(3, len(acts))) if acts else 0
    shares = [[] for _ in range(count)]
    for i, a in enumerate(acts):
        shares[i % count].append(a)
    return shares


def _reap():
    """Collects the FIFO writers' watchers, forked by this process."""
    while True:
        try:
            pid, _ = os.waitpid(-1, os.WNOHANG)
        except ChildProcessError:
            return
        if pid == 0:
            return


def play(seed, settings):
    rng = random.Random(seed)
    chosen = plan.kinds(rng, settings.only, settings.menu)
    round_dir = os.path.join(settings.workdir, f"round-{seed}")
    os.makedirs(round_dir)
    files = rng.randint(settings.min_files, settings.max_files)
    layout = trees.build(round_dir, rng, calm=not chosen, files=files,
                         long_chain="long-path" in chosen, deep="open-file-limit" in chosen,
                         images=chosen.count("loop-image"))
    if settings.wine:
        wine_side.extend_layout(rng, layout, settings.wine, calm=not chosen)
    acts = plan.actions(rng, chosen, layout, settings.horizon_ms)
    shares = _shares(rng, acts)
    result = Result(seed, round_dir, acts)

    before = snapshot.take(layout.root, leave_out={TARGET_FROM_ROOT})
    target_before = snapshot.take(layout.tgt)
    reports_path = os.path.join(round_dir, "reports.jsonl")
    engine = {"pid": None}
    carriers = {a["id"]: menu.carry_out(layout, a, _reporter(reports_path), engine, settings.wine) for a in acts}
    limit = next((a["limit"] for a in acts if a["kind"] == "open-file-limit" and a["start"] == "before"), None)
    ended = True
    try:
        for a in acts:
            if a["kind"] == "open-file-limit" and a["start"] == "before":
                continue
            try:
                carriers[a["id"]].prepare()
                if a["start"] == "before":
                    carriers[a["id"]].do()
                    result.events.append({"id": a["id"], "t_ms": 0, "event": "done before the run"})
            except OSError as e:
                result.events.append({"id": a["id"], "t_ms": 0, "event": "failed", "error": str(e)})
        stop, go = adversary.Stop(), adversary.Go(round_dir)
        timed = [[(a, carriers[a["id"]]) for a in share
                  if not (a["kind"] == "open-file-limit" and a["start"] == "before")] for share in shares]
        workers = adversary.start([s for s in timed if s], stop, go, engine, round_dir)
        t0 = time.monotonic()
        process = None
        try:
            process = _launch(settings, layout, round_dir, limit)
        finally:
            go.send(process.pid if process else None, t0)
        try:
            result.exit_status = process.wait(timeout=settings.engine_timeout)
        except subprocess.TimeoutExpired:
            ended = False
            process.kill()
            result.exit_status = process.wait()
        result.seconds = time.monotonic() - t0
        result.events += adversary.finish(workers, stop, grace=15)
    finally:
        for a in reversed(acts):
            try:
                menu.restore(layout, a, settings.wine)
            except OSError as e:
                result.notes.append((f"action {a['id']} could not be put back: {e}", []))
        sysops.unmount_all_under(round_dir)
        _reap()
    for a in acts:
        try:
            menu.look_back(carriers[a["id"]])
        except OSError as e:
            result.notes.append((f"action {a['id']} could not look back: {e}", []))
    # A mount left standing would show the checks below its content, not the
    # source's or the target's own.
    left = [p for p in sysops.mount_points() if p == round_dir or p.startswith(round_dir + "/")]

    after = snapshot.take(layout.root, leave_out={TARGET_FROM_ROOT})
    target_after = snapshot.take(layout.tgt) if os.path.isdir(layout.tgt) else {}
    calm = not acts and layout.mirror_expected
    mirror_lines = mirror_model.mismatches(layout.src, target_before, target_after) if calm else []
    result.violations, notes = verdict.check(layout, acts, before, after, target_before, target_after,
                                             _read_reports(reports_path), ended, mirror_lines)
    result.notes += notes
    if left:
        result.violations.append(("mounts in the round could not be undone; the checks read through them", left))
    return result


def discard(result):
    """Removes a round's trees, but never while anything is mounted in them."""
    if not any(p.startswith(result.round_dir + "/") for p in sysops.mount_points()):
        shutil.rmtree(result.round_dir, ignore_errors=True)
