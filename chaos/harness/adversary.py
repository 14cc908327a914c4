"""The adversary processes of a round: each carries out its share of the
planned actions against the running engine, at their planned times after the
engine's start, until the engine has ended and the harness says stop."""
import json
import os
import select
import time


class Stop:
    """The harness's stop signal, a pipe the workers wait on: waiting is
    sleeping, and it ends early once the harness has closed its end."""

    def __init__(self):
        self.read_end, self.write_end = os.pipe()

    def wait(self, seconds):
        """Sleeps up to SECONDS; True when told to stop."""
        ready, _, _ = select.select([self.read_end], [], [], max(0.0, seconds))
        return bool(ready)

    def stopped(self):
        return self.wait(0)

    def signal(self):
        os.close(self.write_end)


class Go:
    """The start signal: the workers are forked before the run starts and
    wait here, so that an action planned for the run's first milliseconds is
    not held up by a fork. The harness writes the run's pid and start time to
    a file and closes its end of the pipe, which wakes every worker at once."""

    def __init__(self, round_dir):
        self.read_end, self.write_end = os.pipe()
        self.path = os.path.join(round_dir, "go")

    def send(self, pid, t0):
        if pid is not None:
            with open(self.path, "w") as f:
                json.dump({"pid": pid, "t0": t0}, f)
        os.close(self.write_end)

    def receive(self):
        """The run's (pid, start time), or None when it did not start."""
        select.select([self.read_end], [], [])
        os.close(self.read_end)
        if not os.path.exists(self.path):
            return None
        with open(self.path) as f:
            go = json.load(f)
        return go["pid"], go["t0"]


def _work(share, stop, t0, log):
    def note(action, event, **more):
        log.write(json.dumps({"id": action["id"], "t_ms": round((time.monotonic() - t0) * 1000, 2),
                              "event": event, **more}) + "\n")
        log.flush()

    def until(ms):
        return stop.wait(t0 + ms / 1000 - time.monotonic())

    for action, carrier in share:
        try:
            if action["start"] != "before":
                if until(action["start"]):
                    note(action, "not reached: the run had ended")
                    carrier.finish()
                    continue
                carrier.do()
                note(action, "do")
            if action.get("flicker"):
                count = 0
                while True:
                    if stop.wait(action["flicker"] / 1000):
                        break
                    carrier.undo()
                    if stop.wait(action["flicker"] / 1000):
                        break
                    carrier.do()
                    count += 1
                note(action, "flickered", times=count)
            elif action.get("hold") is not None:
                until(action["hold"] + (0 if action["start"] == "before" else action["start"]))
            else:
                stop.wait(3600)
            carrier.undo()
            note(action, "undo")
            carrier.finish()
        except OSError as e:
            note(action, "failed", error=f"{e.strerror or e}: {e.filename or ''}")
            try:
                carrier.finish()
            except OSError:
                pass


def start(shares, stop, go, engine, round_dir):
    """Forks one worker per share, each waiting for GO; it then sets ENGINE's
    "pid" for the actions that act on the run itself. Returns their pids and
    log files."""
    workers = []
    for i, share in enumerate(shares):
        log_path = os.path.join(round_dir, f"adversary-{i}.log")
        pid = os.fork()
        if pid == 0:
            code = 0
            try:
                os.close(stop.write_end)
                os.close(go.write_end)
                started = go.receive()
                if started:
                    engine["pid"], t0 = started
                    with open(log_path, "a") as log:
                        _work(share, stop, t0, log)
            except BaseException:
                code = 1
            os._exit(code)
        workers.append((pid, log_path))
    os.close(go.read_end)
    return workers


def finish(workers, stop, grace):
    """Tells the workers to stop and waits up to GRACE seconds for them;
    kills one that is still there. Returns the entries of their logs."""
    stop.signal()
    deadline = time.monotonic() + grace
    for pid, _ in workers:
        while True:
            done, _ = os.waitpid(pid, os.WNOHANG)
            if done:
                break
            if time.monotonic() > deadline:
                os.kill(pid, 9)
                os.waitpid(pid, 0)
                break
            time.sleep(0.01)
    os.close(stop.read_end)
    entries = []
    for _, log_path in workers:
        if os.path.exists(log_path):
            with open(log_path) as log:
                entries += [json.loads(line) for line in log if line.strip()]
    return sorted(entries, key=lambda e: e["t_ms"])
