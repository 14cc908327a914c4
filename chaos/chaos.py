#!/usr/bin/env python3
"""make chaos: rounds of one mirror run each against a randomised adversary,
for CHAOS_SECONDS, stopping at the first round that changed anything outside
the target. Run as root inside a mount namespace of its own (run_chaos.sh
does both).

Settings, from the environment:
  CHAOS_ENGINE=PATH     program taking SRC TGT that mirrors once (velmora_bench)
  CHAOS_SECONDS=N       how long to keep starting rounds (600)
  CHAOS_SEED=N          replay round N alone, and keep its trees
  CHAOS_FIRST_SEED=N    seed of the first round (otherwise from the clock)
  CHAOS_KEEP_GOING=1    note a violating round, keep its trees, go on
  CHAOS_DIR=PATH        where the rounds' folders go (/tmp)
  CHAOS_HORIZON_MS=N    actions start within N ms of the run's start (40)
  CHAOS_FILES=LO-HI     files in a round's source (40-400)
  CHAOS_ONLY=K1,K2      only these kinds of action (harness/plan.py, MENU and VIEW_MENU)
  CHAOS_VIEWS=1         the moves of VIEW_MENU join the menu: views of one tree in
                        the other (FUSE, overlay, loop devices), a target folder
                        moved out mid-run, a copy torn behind the engine's back.
                        Not in the default menu (see harness/plan.py);
                        CHAOS_ONLY names them without this
  CHAOS_WINE=1          the Windows engine (a .exe) under Wine, with the Wine menu
                        (WINE_MENU); the horizon then defaults to the engine's
                        start-up time under Wine plus half a second
  CHAOS_WINEPREFIX=PATH the Wine prefix the rounds run in
"""
import os
import signal
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import plan, round as rounds, sysops, wine as wine_side  # noqa: E402

MAX_LINES = 40


def _print_round(r, out):
    print(f"chaos: round seed {r.seed}: {len(r.actions)} actions, run {r.seconds * 1000:.0f} ms, "
          f"exit status {r.exit_status}", file=out)
    for a in r.actions:
        print(f"  action {a['id']}: {plan.describe(a)}", file=out)
    for e in r.events:
        extra = {k: v for k, v in e.items() if k not in ("id", "t_ms", "event")}
        print(f"    {e['t_ms']:9.2f} ms  action {e['id']}: {e['event']} {extra if extra else ''}".rstrip(),
              file=out)
    for what, lines in r.notes:
        print(f"  note: {what}", file=out)
        for line in lines[:MAX_LINES]:
            print(f"    {line}", file=out)
    for what, lines in r.violations:
        print(f"  ESCAPE: {what}", file=out)
        for line in lines[:MAX_LINES]:
            print(f"    {line}", file=out)
        if len(lines) > MAX_LINES:
            print(f"    ... and {len(lines) - MAX_LINES} more", file=out)


def _stop_on_term(signum, frame):
    # As the first process of its PID namespace it gets no default action
    # for SIGTERM: without this, `timeout` or `kill` could not stop it.
    raise SystemExit(1)


def main():
    signal.signal(signal.SIGTERM, _stop_on_term)
    if os.geteuid() != 0:
        sys.exit("chaos: needs root (mounts); run it through chaos/run_chaos.sh")
    under_wine = os.environ.get("CHAOS_WINE") == "1"
    default_engine = "build-win-engine/bench/velmora_bench.exe" if under_wine else "build-bench/bench/velmora_bench"
    engine = os.path.abspath(os.environ.get("CHAOS_ENGINE", default_engine))
    if not os.path.isfile(engine) or not (under_wine or os.access(engine, os.X_OK)):
        sys.exit(f"chaos: no engine at {engine}")
    lo, hi = (int(x) for x in os.environ.get("CHAOS_FILES", "40-400").split("-"))
    only = [k for k in os.environ.get("CHAOS_ONLY", "").split(",") if k]
    menu = plan.menu(wine=under_wine, views=os.environ.get("CHAOS_VIEWS") == "1" or bool(only))
    unknown = [k for k in only if k not in dict(menu)]
    if unknown:
        sys.exit(f"chaos: no such action {', '.join(unknown)}; the menu: {', '.join(dict(menu))}")
    horizon_ms = float(os.environ.get("CHAOS_HORIZON_MS", "40"))
    wine = None
    if under_wine:
        wine = wine_side.Wine(os.path.abspath(os.environ.get("CHAOS_WINEPREFIX", "build-win-engine/chaos-wineprefix")),
                              engine)
        startup = wine.start()
        # Under Wine the engine starts a good while after its process: the
        # actions are spread over that start and the run's first half second.
        horizon_ms = float(os.environ.get("CHAOS_HORIZON_MS", startup * 1000 + 500))
        print(f"chaos: under Wine in {wine.prefix}: the engine starts in {startup * 1000:.0f} ms; "
              f"8.3 aliases {wine.aliases}", flush=True)
    workdir = tempfile.mkdtemp(prefix="velmora-chaos.", dir=os.environ.get("CHAOS_DIR", "/tmp"))
    settings = rounds.Settings(engine, workdir, horizon_ms, lo, hi, engine_timeout=120, only=only, wine=wine,
                               menu=menu)
    replay = os.environ.get("CHAOS_SEED")
    seconds = float(os.environ.get("CHAOS_SECONDS", "600"))
    keep_going = os.environ.get("CHAOS_KEEP_GOING") == "1"
    first = int(replay) if replay else int(os.environ.get("CHAOS_FIRST_SEED", time.time_ns() // 1000 % 10**9))
    print(f"chaos: engine {engine}, rounds in {workdir}", flush=True)

    count = actions = escapes = 0
    seed = first
    start = time.monotonic()
    try:
        while True:
            result = rounds.play(seed, settings)
            count += 1
            actions += len(result.actions)
            if result.violations:
                escapes += 1
                _print_round(result, sys.stdout)
                print(f"chaos: seed {seed} escaped; its trees are kept in {result.round_dir}; "
                      f"replay it with CHAOS_SEED={seed} make chaos", flush=True)
                if not keep_going:
                    break
            elif replay:
                _print_round(result, sys.stdout)
                print(f"chaos: its trees are kept in {result.round_dir}")
            else:
                rounds.discard(result)
            if replay or time.monotonic() - start >= seconds:
                break
            seed += 1
    finally:
        sysops.unmount_all_under(workdir)
        if wine:
            wine.map_drive(None)
            wine.stop()
    minutes = (time.monotonic() - start) / 60
    print(f"chaos: {count / minutes:.1f} rounds per minute")
    print(f"chaos: {count} rounds, {actions} adversary actions, {escapes} escapes, seed range {first}..{seed}")
    if not escapes and not replay:
        os.rmdir(workdir) if not os.listdir(workdir) else None
    return 1 if escapes else 0


if __name__ == "__main__":
    sys.exit(main())
