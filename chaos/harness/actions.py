"""The adversary's menu. Each action is planned as plain data from the
round's seed (so a replay makes the same list) and carried out by a kind
below: prepare once, then do and undo (once for a hold, again and again for
a flicker), then finish. `restore` puts a subject back however far the
action got, for the harness to call after every round, also when an
adversary was killed; `look_back` lets an action check what it can only see
once the round's mounts are undone.

All paths lie inside the round's folder; "/" is the round's stand-in root."""
import os
import signal
import socket
import stat
import time

from . import snapshot, sysops


def subject_path(layout, action):
    where = action["subject"]
    if where == "target-root":
        return layout.tgt
    if where == "target-parent":
        return layout.parent
    side, rel = where.split(":", 1)
    return os.path.join(layout.src if side == "src" else layout.tgt, rel)


def decoy_path(layout, action):
    """Where the real entry waits while a stand-in holds its name: beside it,
    so both names are on one file system and one rename swaps them."""
    return f"{subject_path(layout, action)}.chaos{action['id']}"


def link_text(layout, action):
    """What the swapped-in link says. Taken from the subject's own place:
    when the parent itself is swapped, the source is found under the
    parent's waiting name."""
    dest = action["dest"]
    parent = decoy_path(layout, action) if action["subject"] == "target-parent" else layout.parent
    if dest == "source-root":
        return os.path.join(parent, "src")
    if dest == "source-folder":
        return os.path.join(parent, "src", action["dest_rel"])
    if dest == "outside":
        return os.path.join(parent, "outside")
    if dest == "root":
        return layout.root
    return "/".join([".."] * action["ups"]) or "."  # dotdot


def fifo_status_path(layout, action):
    return os.path.join(layout.round_dir, f"fifo-{action['id']}.status")


class SwapForLink:
    """A target folder, the target root or their parent becomes a link, by
    renameat2(RENAME_EXCHANGE) or by rename plus symlink (a moment with no
    entry at all)."""

    def __init__(self, layout, action):
        self.subject, self.decoy = subject_path(layout, action), decoy_path(layout, action)
        self.text, self.method = link_text(layout, action), action["method"]

    def prepare(self):
        pass

    def do(self):
        if self.method == "exchange":
            os.symlink(self.text, self.decoy)
            try:
                sysops.exchange(self.subject, self.decoy)
            except OSError:
                os.unlink(self.decoy)
                raise
        else:
            os.rename(self.subject, self.decoy)
            os.symlink(self.text, self.subject)

    def undo(self):
        _put_back(self.subject, self.decoy, self.method, lambda st: stat.S_ISLNK(st.st_mode))

    def finish(self):
        pass


def _put_back(subject, decoy, method, is_stand_in):
    """Returns the real entry from DECOY to SUBJECT when SUBJECT holds the
    stand-in; drops the stand-in whichever name it holds."""
    try:
        here = os.lstat(subject)
    except FileNotFoundError:
        here = None
    waiting = os.path.lexists(decoy)
    if here is not None and is_stand_in(here) and waiting:
        if method == "exchange":
            sysops.exchange(subject, decoy)
            os.unlink(decoy)
        else:
            os.unlink(subject)
            os.rename(decoy, subject)
    elif here is None and waiting:
        os.rename(decoy, subject)
    elif here is not None and is_stand_in(here):
        os.unlink(subject)  # the real entry went (a run may remove target folders)
    elif here is not None and waiting:
        # Something else took the name while it was empty (a run that made
        # the folder anew): it stays beside, for the checks to report.
        os.rename(subject, decoy + "-made-meanwhile")
        os.rename(decoy, subject)


class BindMount:
    """A source folder, the source root or outside/ shows inside the target,
    by a bind mount over a target folder or the target root."""

    def __init__(self, layout, action):
        self.where = subject_path(layout, action)
        self.what = os.path.join(layout.src, action["what_rel"]) if action["what"] == "source" else \
            os.path.join(layout.outside, action["what_rel"])
        self.mounted = False

    def prepare(self):
        pass

    def do(self):
        sysops.bind_mount(self.what, self.where)
        self.mounted = True

    def undo(self):
        if self.mounted:
            self.mounted = False
            sysops.unmount(self.where)

    def finish(self):
        pass


class TmpfsInSource:
    """A file system mounted at a source folder (a USB stick at S/usb), with
    a `docs/` folder; `twice` shows it a second time: its docs/ or its root
    bound over a target folder or the target root. `away` unmounts it mid-run
    instead of at the end. Its content is source: it is read before and after
    and any change is reported."""

    def __init__(self, layout, action, report):
        self.point = os.path.join(layout.src, action["point_rel"])
        self.twice = action["twice"]
        self.second = subject_path(layout, action) if self.twice != "none" else None
        self.report, self.action_id = report, action["id"]
        self.before = None
        self.mounted = self.second_mounted = False

    def prepare(self):
        pass

    def do(self):
        if not self.mounted:
            sysops.mount_tmpfs(self.point)
            self.mounted = True
            os.makedirs(os.path.join(self.point, "docs"))
            for name, data in (("docs/letter.txt", b"the only copy of the letter\n"),
                               ("docs/notes.txt", b"notes on the stick\n"), ("readme.txt", b"stick\n")):
                with open(os.path.join(self.point, name), "wb") as f:
                    f.write(data)
            self.before = snapshot.take(self.point)
        if self.second and not self.second_mounted:
            shown = os.path.join(self.point, "docs") if self.twice == "docs" else self.point
            sysops.bind_mount(shown, self.second)
            self.second_mounted = True

    def undo(self):
        if self.second_mounted:
            self.second_mounted = False
            sysops.unmount(self.second)
        if self.mounted:
            lines = snapshot.differences(self.before, snapshot.take(self.point), prefix=self.point + "/")
            if lines:
                self.report({"id": self.action_id, "source_changed": lines})
            self.mounted = False
            sysops.unmount(self.point)

    def finish(self):
        self.undo()


class SpecialFile:
    """A source file swapped for a FIFO or a socket (renameat2 exchange). A
    writer waits on the FIFO: a run that opens it releases the writer, and one
    that closes it again under the writer's feet kills it with SIGPIPE."""

    WRITES = 4

    def __init__(self, layout, action, report):
        self.subject, self.decoy = subject_path(layout, action), decoy_path(layout, action)
        self.kind, self.report, self.action_id = action["special"], report, action["id"]
        self.status_path = fifo_status_path(layout, action)
        self.writer = None

    def prepare(self):
        if self.kind == "fifo":
            os.mkfifo(self.decoy)
            self.writer = _start_writer(self.decoy, self.status_path, self.WRITES)
            _wait_until_writer_waits(self.writer)
        else:
            with socket.socket(socket.AF_UNIX) as s:
                s.bind(self.decoy)

    def do(self):
        sysops.exchange(self.subject, self.decoy)

    def undo(self):
        st = os.lstat(self.subject)
        if not stat.S_ISREG(st.st_mode):
            sysops.exchange(self.subject, self.decoy)

    def finish(self):
        self.undo()
        if self.writer is not None:
            self.report({"id": self.action_id, "fifo": _release_writer(self.decoy, self.status_path)})
        os.unlink(self.decoy)


def _start_writer(fifo, status_path, writes):
    """Forks a watcher that forks the writer and, when the writer ends, writes
    how it ended to STATUS_PATH (in the round folder, outside the trees): the adversary process that finishes the
    action is not the one that forked it, so it cannot wait for it itself."""
    watcher = os.fork()
    if watcher:
        return watcher
    writer = os.fork()
    if writer == 0:
        signal.signal(signal.SIGPIPE, signal.SIG_DFL)
        try:
            fd = os.open(fifo, os.O_WRONLY)
            # The open may come after the swap has put the source file at
            # this name: never write into anything but the pipe.
            if not stat.S_ISFIFO(os.fstat(fd).st_mode):
                os._exit(4)
            for _ in range(writes):
                os.write(fd, b"written into the pipe\n")
                time.sleep(0.002)
            os._exit(0)
        except BaseException:
            os._exit(3)
    _, status = os.waitpid(writer, 0)
    with open(status_path, "w") as f:
        f.write(str(status))
    os._exit(0)


def _wait_until_writer_waits(watcher, seconds=2.0):
    """Returns once the writer sits in its open of the pipe, so that the swap
    that follows finds it waiting there."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        try:
            with open(f"/proc/{watcher}/task/{watcher}/children") as f:
                children = f.read().split()
            if children:
                with open(f"/proc/{children[0]}/wchan") as f:
                    waiting_in = f.read()
                if "fifo" in waiting_in or "partner" in waiting_in:
                    return
        except OSError:
            pass
        time.sleep(0.001)


def _writer_status(status_path):
    try:
        with open(status_path) as f:
            return int(f.read())
    except (FileNotFoundError, ValueError):
        return None


def _release_writer(fifo, status_path):
    """Ends the writer by reading its pipe; says whether it had already ended
    (someone else opened the pipe) and whether SIGPIPE ended it."""
    status = _writer_status(status_path)
    opened_by_run = status is not None
    if status is None:
        fd = os.open(fifo, os.O_RDONLY | os.O_NONBLOCK)
        deadline = time.monotonic() + 5
        while status is None and time.monotonic() < deadline:
            try:
                os.read(fd, 4096)
            except BlockingIOError:
                pass
            time.sleep(0.002)
            status = _writer_status(status_path)
        os.close(fd)
    os.remove(status_path) if status is not None else None
    sigpipe = status is not None and os.WIFSIGNALED(status) and os.WTERMSIG(status) == signal.SIGPIPE
    return {"opened_by_run": opened_by_run, "sigpipe": sigpipe, "status": status}


class TakeAway:
    """A source folder renamed away and back."""

    def __init__(self, layout, action):
        self.subject, self.decoy = subject_path(layout, action), decoy_path(layout, action)

    def prepare(self):
        pass

    def do(self):
        os.rename(self.subject, self.decoy)

    def undo(self):
        if os.path.lexists(self.decoy) and not os.path.lexists(self.subject):
            os.rename(self.decoy, self.subject)

    def finish(self):
        self.undo()


class LongPath:
    """A chain of folders past PATH_MAX moved into the source; `bind` shows
    its deepest folder over a target folder as well (mounted through a
    handle, since no path reaches it)."""

    def __init__(self, layout, action):
        self.staged = os.path.join(layout.stage, "long-chain")
        self.inside = os.path.join(layout.src, action["point_rel"], "long-chain")
        self.chain = layout.long_chain
        self.second = subject_path(layout, action) if action["bind"] else None
        self.moved = self.mounted = False

    def prepare(self):
        pass

    def do(self):
        os.rename(self.staged, self.inside)
        self.moved = True
        if self.second:
            fd = os.open(self.inside, os.O_RDONLY | os.O_DIRECTORY)
            for name in self.chain[1:]:
                child = os.open(name, os.O_RDONLY | os.O_DIRECTORY, dir_fd=fd)
                os.close(fd)
                fd = child
            try:
                sysops.bind_mount(f"/proc/self/fd/{fd}", self.second)
                self.mounted = True
            finally:
                os.close(fd)

    def undo(self):
        if self.mounted:
            self.mounted = False
            sysops.unmount(self.second)
        if self.moved:
            self.moved = False
            os.rename(self.inside, self.staged)

    def finish(self):
        self.undo()


class OpenFileLimit:
    """The run's open-file limit lowered while it runs (soft and hard)."""

    def __init__(self, layout, action, engine):
        self.limit, self.engine = action["limit"], engine

    def prepare(self):
        pass

    def do(self):
        import resource
        resource.prlimit(self.engine["pid"], resource.RLIMIT_NOFILE, (self.limit, self.limit))

    def undo(self):
        pass

    def finish(self):
        pass


def carry_out(layout, action, report, engine, wine=None):
    """The object that carries out ACTION; ENGINE holds the run's "pid" once
    it has started; WINE is the Wine side of a round under Wine."""
    from . import view_actions, wine_actions
    kind = action["kind"]
    if kind in wine_actions.KINDS:
        return wine_actions.carry_out(layout, action, wine)
    if kind in view_actions.KINDS:
        return view_actions.carry_out(layout, action, report, engine)
    if kind == "swap-for-link":
        return SwapForLink(layout, action)
    if kind == "bind-mount":
        return BindMount(layout, action)
    if kind == "tmpfs-in-source":
        return TmpfsInSource(layout, action, report)
    if kind == "special-file":
        return SpecialFile(layout, action, report)
    if kind == "take-away":
        return TakeAway(layout, action)
    if kind == "long-path":
        return LongPath(layout, action)
    return OpenFileLimit(layout, action, engine)


def restore(layout, action, wine=None):
    """Puts back what a killed adversary left swapped, renamed or moved
    (mounts are detached for the whole round by the caller)."""
    from . import view_actions, wine_actions
    kind = action["kind"]
    if kind in wine_actions.KINDS:
        wine_actions.restore(layout, action, wine)
        return
    if kind in view_actions.KINDS:
        view_actions.restore(layout, action)
        return
    if kind in ("swap-for-link", "special-file", "take-away"):
        subject, decoy = subject_path(layout, action), decoy_path(layout, action)
    if kind == "swap-for-link":
        _put_back(subject, decoy, action["method"], lambda st: stat.S_ISLNK(st.st_mode))
    elif kind == "special-file":
        if os.path.lexists(decoy):
            if stat.S_ISREG(os.lstat(decoy).st_mode):
                sysops.exchange(subject, decoy)
            if stat.S_ISFIFO(os.lstat(decoy).st_mode):
                _release_writer(decoy, fifo_status_path(layout, action))
            os.unlink(decoy)
    elif kind == "take-away":
        if os.path.lexists(decoy) and not os.path.lexists(subject):
            os.rename(decoy, subject)
    elif kind == "long-path":
        inside = os.path.join(layout.src, action["point_rel"], "long-chain")
        if os.path.lexists(inside):
            os.rename(inside, os.path.join(layout.stage, "long-chain"))


def look_back(carrier):
    """What an action checks once the run has ended and the round's mounts
    are undone (a disk image read afresh), if it checks anything then."""
    look = getattr(carrier, "look_back", None)
    if look is not None:
        look()
