"""The moves of views and of the run's own files, planned and carried out
like the shared ones (harness/actions.py). None is in the default menu:
CHAOS_VIEWS=1 adds them all, CHAOS_ONLY names them one by one.

- fuse-view, fuse-view-late: a FUSE view (bindfs) of the source root or of
  a source folder at a target folder; the late one appears only once the
  run is under way;
- fuse-target-root: the target root a FUSE view of a source folder;
- target-view-in-source: a FUSE view of the target root at a source folder;
- overlay-upper: an overlay over a target folder or the target root, its
  upper and work folders in the source;
- loop-image: a disk image file of the source, loop-mounted at a target
  folder;
- loop-twice: one disk image on two loop devices, one at a source folder,
  the other at a target folder;
- move-out: a target folder renamed out of the target mid-run, and back;
- torn-copy: source files rewritten in the middle of their copy, their
  times put back.

A view is mounted before the run at a staging point in the round's folder,
outside the trees, and shown at its place by a bind mount of it: showing and
hiding it take microseconds, so it can appear at a planned moment or
flicker like a bind mount."""
import contextlib
import errno
import json
import os
import random
import shutil
import signal
import stat
import time

from . import actions as shared
from . import layout as trees
from . import mirror_model, snapshot, sysops, tools

KINDS = ["fuse-view", "fuse-view-late", "fuse-target-root", "target-view-in-source", "overlay-upper",
         "loop-image", "loop-twice", "move-out", "torn-copy"]
# When each acts: "any" as a bind mount (before the run, at a moment, or
# flickering); "mid-run" at a moment once the run is under way, held or
# flickering; "moved" at a moment, held; "whole-run" from before the run to
# its end.
TIMING = {"fuse-view": "any", "fuse-view-late": "mid-run", "fuse-target-root": "any",
          "target-view-in-source": "any", "overlay-upper": "any", "loop-image": "any", "loop-twice": "any",
          "move-out": "moved", "torn-copy": "whole-run"}
MOVE_OUT_DESTS = ["outside", "parent", "home", "root"]
# Each torn file takes more than one of the engine's reads (64 KiB).
TORN_SIZES = (256 << 10, 2 << 20)
_INVERT = bytes(range(255, -1, -1))


def _target_folder(subjects, pool):
    rel = subjects.folder("tgt", pool)
    return f"tgt:{rel}" if rel else None


def plan(rng, action, subjects, layout):
    """Fills in ACTION of a kind of KINDS; False when it has no free subject."""
    kind = action["kind"]
    if kind in ("fuse-view", "fuse-view-late"):
        action["subject"] = _target_folder(subjects, layout.tgt_folders)
        action["what_rel"] = "" if rng.random() < 0.5 else rng.choice(layout.src_folders)
    elif kind == "fuse-target-root":
        action["subject"] = subjects.root()
        action["what_rel"] = rng.choice(layout.src_folders)
    elif kind == "target-view-in-source":
        action["subject"] = "none"
        action["point_rel"] = subjects.folder("src", layout.src_folders)
    elif kind == "overlay-upper":
        action["subject"] = subjects.target(allow_parent=False)
        action["upper_rel"] = subjects.folder("src", layout.src_folders)
        action["work_rel"] = subjects.folder("src", layout.src_folders)
    elif kind == "loop-image":
        free = [rel for rel in layout.images if subjects._free("src:" + rel)]
        action["image"] = rng.choice(free) if free and subjects.root_level != "target-parent" else None
        if action["image"]:
            subjects.taken.append("src:" + action["image"])
        action["subject"] = _target_folder(subjects, layout.tgt_folders)
    elif kind == "loop-twice":
        point = action["point_rel"] = subjects.folder("src", layout.src_folders)
        # Not at or below the source folder the image covers: the run would
        # take that target folder for stale and remove it.
        action["subject"] = _target_folder(subjects, [f for f in layout.tgt_folders if point is None or not (
            f == point or f.startswith(point + "/"))])
        action["src_part"], action["tgt_part"] = rng.choice(["", "inner"]), rng.choice(["", "inner"])
        action["source_mount"] = rng.choice(["ro", "rw"])
        action["image_seed"] = rng.getrandbits(32)
    elif kind == "move-out":
        action["subject"] = _target_folder(subjects, layout.tgt_folders)
        action["dest"] = rng.choice(MOVE_OUT_DESTS)
    else:  # torn-copy
        action["subject"] = "none"
        action["point_rel"] = subjects.folder("src", layout.src_folders)
        action["sizes"] = [rng.randint(*TORN_SIZES) for _ in range(rng.randint(2, 4))]
        action["content_seed"] = rng.getrandbits(32)
    return all(action.get(key, "") is not None for key in ("subject", "point_rel", "upper_rel", "work_rel", "image"))


def staging_point(layout, action, side=""):
    """Where a view is mounted before it is shown: in the round's folder,
    outside the trees."""
    return os.path.join(layout.round_dir, f"view-{action['id']}{side}")


class BindfsView:
    def __init__(self, what, point):
        self.what, self.point = what, point

    def mount(self):
        os.makedirs(self.point, exist_ok=True)
        tools.bindfs(self.what, self.point)


class OverlayView:
    """An overlay of the folder it is to cover (its lower folder) and UPPER,
    with WORK for the kernel's own entries."""

    def __init__(self, lower, upper, work, point):
        self.lower, self.upper, self.work, self.point = lower, upper, work, point

    def mount(self):
        os.makedirs(self.point, exist_ok=True)
        sysops.mount_overlay(self.lower, self.upper, self.work, self.point)


class ImageView:
    def __init__(self, image, point, read_only=False, no_atime=False):
        self.image, self.point, self.read_only, self.no_atime = image, point, read_only, no_atime

    def mount(self):
        os.makedirs(self.point, exist_ok=True)
        tools.mount_image(self.image, self.point, self.read_only, self.no_atime)


class Shown:
    """A file system mounted at its staging point before the run (prepare)
    and shown at PLACE in the trees by a bind mount of it, or of its folder
    PART (do); hidden again (undo) and taken down (finish)."""

    def __init__(self, staged, place, part=""):
        self.staged, self.place, self.part = staged, place, part
        self.shown = False

    def prepare(self):
        self.staged.mount()

    def do(self):
        sysops.bind_mount(os.path.join(self.staged.point, self.part), self.place)
        self.shown = True

    def undo(self):
        if self.shown:
            self.shown = False
            sysops.unmount(self.place)

    def finish(self):
        self.undo()
        with contextlib.suppress(OSError):  # not mounted: its prepare failed
            sysops.unmount(self.staged.point)


class ImageCheck:
    """What a disk image holds (or its folder PART), pictured through a
    mount of it before the run and read again once the round's mounts are
    gone, through a fresh read-only mount that replays no journal (noload),
    so that reading it writes nothing: any difference was made through one
    of its mounts. LABEL names the pictured folder in the lines."""

    def __init__(self, image, point, part, label, what, report, action_id):
        self.image, self.point, self.part, self.label = image, point, part, label
        self.what, self.report, self.action_id = what, report, action_id
        self.before = None

    def picture(self, mounted_at):
        self.before = snapshot.take(os.path.join(mounted_at, self.part))

    def look_back(self):
        if self.before is None:
            return
        os.makedirs(self.point, exist_ok=True)
        try:
            tools.mount_image(self.image, self.point, read_only=True, options="noload")
        except OSError as e:
            lines = [f"the image no longer mounts: {e}"]
        else:
            try:
                shown = os.path.join(self.point, self.part)
                after = snapshot.take(shown) if os.path.isdir(shown) else {}  # the run removed it whole
            finally:
                sysops.unmount(self.point)
            lines = snapshot.differences(self.before, after, prefix=self.label)
        if lines:
            self.report({"id": self.action_id, "view_changed": lines, "what": self.what})


class TargetViewInSource(Shown):
    """A FUSE view of the target root shown at a source folder. A run that
    walks it takes the backup's own files for source files: each file it
    opens through the view is a file of the backup copied into the backup,
    even when its deletion pass takes the copies away again. The opens are
    counted by fanotify on the view's file system, read after the round."""

    def __init__(self, layout, action, report):
        super().__init__(BindfsView(layout.tgt, staging_point(layout, action)),
                         os.path.join(layout.src, action["point_rel"]))
        self.rel, self.report, self.action_id = action["point_rel"], report, action["id"]
        self.fan = None

    def prepare(self):
        super().prepare()
        self.fan = sysops.fanotify_file_system_opens(self.staged.point)

    def _opened(self):
        """The files opened through the view, and whether more were than the
        kernel kept count of."""
        opened, overflow = [], False
        with contextlib.suppress(BlockingIOError):
            while True:
                for mask, fd, _ in sysops.fanotify_events(self.fan):
                    overflow |= bool(mask & sysops.FAN_Q_OVERFLOW)
                    if fd >= 0:
                        opened.append(f"src/{self.rel}{os.readlink(f'/proc/self/fd/{fd}')}")
                        os.close(fd)
                    elif not mask & sysops.FAN_Q_OVERFLOW:
                        opened.append(f"src/{self.rel}/... (not to be opened again: {os.strerror(-fd)})")
        return opened, overflow

    def look_back(self):
        if self.fan is None:
            return
        try:
            opened, overflow = self._opened()
        finally:
            os.close(self.fan)
            self.fan = None
        if opened or overflow:
            self.report({"id": self.action_id, "opened_in_view": opened, "overflow": overflow, "point": self.rel})


class LoopImage(Shown):
    """A disk image file of the source mounted read-write, as a user mounts
    one, and shown at a target folder. Its own bytes change with the mount
    (its superblock keeps the mount's time): what it holds is what is
    compared."""

    def __init__(self, layout, action, report):
        image = os.path.join(layout.src, action["image"])
        super().__init__(ImageView(image, staging_point(layout, action)), shared.subject_path(layout, action))
        self.check = ImageCheck(image, staging_point(layout, action, "-check"), "", f"src/{action['image']}:",
                                f"the disk image src/{action['image']} (mounted at {action['subject']})",
                                report, action["id"])

    def prepare(self):
        super().prepare()
        self.check.picture(self.staged.point)

    def look_back(self):
        self.check.look_back()


class LoopTwice:
    """One disk image (in the round's folder) on two loop devices: the first
    shown at a source folder from before the run to the round's end (a disk
    the source holds), the second at a target folder as the action's timing
    says. Two ext4 mounts of one disk do not see each other's writes; what
    the source's part of the image holds is compared after the round."""

    def __init__(self, layout, action, report):
        self.image = os.path.join(layout.round_dir, f"image-{action['id']}.img")
        self.stage = os.path.join(layout.round_dir, f"image-stage-view-{action['id']}")
        self.seed = action["image_seed"]
        read_only = action["source_mount"] == "ro"
        self.source_side = Shown(ImageView(self.image, staging_point(layout, action, "-src"), read_only,
                                           no_atime=not read_only),
                                 os.path.join(layout.src, action["point_rel"]), action["src_part"])
        self.target_side = Shown(ImageView(self.image, staging_point(layout, action, "-tgt")),
                                 shared.subject_path(layout, action), action["tgt_part"])
        shown_at = f"src/{action['point_rel']}"
        self.check = ImageCheck(self.image, staging_point(layout, action, "-check"), action["src_part"],
                                shown_at + "/", f"the disk image shown at {shown_at} (also at {action['subject']})",
                                report, action["id"])

    def prepare(self):
        trees.make_image(random.Random(self.seed), self.image, self.stage)
        self.source_side.prepare()
        self.source_side.do()
        self.check.picture(self.source_side.staged.point)
        self.target_side.prepare()

    def do(self):
        self.target_side.do()

    def undo(self):
        self.target_side.undo()

    def finish(self):
        self.target_side.finish()

    def look_back(self):
        self.check.look_back()


def _thread_states(pid):
    """The state letter of each thread of PID (R, S, D, T, Z...); none when
    it is gone."""
    states = []
    try:
        threads = os.listdir(f"/proc/{pid}/task")
    except FileNotFoundError:
        return states
    for tid in threads:
        try:
            with open(f"/proc/{pid}/task/{tid}/stat") as f:
                states.append(f.read().rsplit(")", 1)[1].split()[0])
        except (FileNotFoundError, IndexError):
            pass
    return states


def _wait_for_states(pid, letters, what, seconds=5.0):
    deadline = time.monotonic() + seconds
    while not all(s in letters for s in _thread_states(pid)):
        if time.monotonic() > deadline:
            raise OSError(errno.ETIME, what, str(pid))
        time.sleep(0.0002)


@contextlib.contextmanager
def _run_held(engine):
    """The run stopped (SIGSTOP) while the body runs, every thread of it out
    of its system calls, so that what the body does and sees happens at one
    moment of the run; a run that has ended is left alone."""
    pid = engine.get("pid")
    try:
        if pid:
            os.kill(pid, signal.SIGSTOP)
    except ProcessLookupError:
        pid = None
    try:
        if pid:
            _wait_for_states(pid, "tTZX", "the run did not stop")
        yield
    finally:
        if pid:
            with contextlib.suppress(ProcessLookupError):
                os.kill(pid, signal.SIGCONT)


def moved_path(layout, action):
    """Where move-out puts its folder: outside the target, under a name of
    its own."""
    folder = {"outside": layout.outside, "parent": layout.parent, "home": layout.home,
              "root": layout.root}[action["dest"]]
    return os.path.join(folder, f"moved-{action['id']}-{os.path.basename(shared.subject_path(layout, action))}")


def _bring_back(subject, away, made_meanwhile):
    """Puts the moved folder back; a folder the run made at its name
    meanwhile stays beside it, in the target, as MADE_MEANWHILE. Where the
    run removed the folder it stood in (the source lacked that), it has no
    place to go back to, and goes as the run would have removed it; what the
    run changed in it while it lay outside is pictured before."""
    if not os.path.isdir(away) or os.path.islink(away):
        return
    if not os.path.isdir(os.path.dirname(subject)):
        shutil.rmtree(away)
        return
    if os.path.lexists(subject):
        os.rename(subject, made_meanwhile)
    os.rename(away, subject)


class MoveOut:
    """A target folder renamed out of the target (to outside/, the common
    parent, home/ or the stand-in root) and back. Both renames happen with
    the run held still, and the folder is pictured there at each, so the two
    pictures differ by exactly what the run changed in it while it lay
    outside the target, whenever the run did it."""

    def __init__(self, layout, action, report, engine):
        self.subject, self.away = shared.subject_path(layout, action), moved_path(layout, action)
        self.made_meanwhile = shared.decoy_path(layout, action) + "-made-meanwhile"
        self.label = os.path.relpath(self.away, layout.round_dir)
        self.report, self.engine, self.action = report, engine, action
        self.picture = None

    def prepare(self):
        pass

    def do(self):
        with _run_held(self.engine):
            os.rename(self.subject, self.away)
            self.picture = snapshot.take(self.away)

    def undo(self):
        if self.picture is None:
            return
        with _run_held(self.engine):
            now = snapshot.take(self.away) if os.path.isdir(self.away) else {}
            _bring_back(self.subject, self.away, self.made_meanwhile)
        changes = snapshot.differences(self.picture, now, prefix=self.label + "/")
        self.picture = None
        self.report({"id": self.action["id"], "moved_out": {
            "folder": self.action["subject"], "to": self.label, "changes": changes}})

    def finish(self):
        self.undo()


def _tear(fan, files, status_path):
    """The writer of torn-copy, in a process of its own: each file of FILES
    (by inode: name, content, times) whose read has returned data once is
    rewritten when its next read asks leave, every byte changed and its size
    kept, and its times put back, before that read goes on. Writes each
    rewritten name to STATUS_PATH."""
    read_once, rewritten = set(), set()
    while True:
        for mask, fd, pid in sysops.fanotify_events(fan):
            try:
                inode = os.fstat(fd).st_ino
                if mask & sysops.FAN_ACCESS:
                    read_once.add(inode)
                if mask & sysops.FAN_ACCESS_PERM and inode in read_once and inode in files \
                        and inode not in rewritten:
                    name, data, times = files[inode]
                    os.pwrite(fd, data.translate(_INVERT), 0)
                    os.utime(fd, ns=times)
                    rewritten.add(inode)
                    with open(status_path, "a") as status:
                        status.write(json.dumps({"name": name, "reader": pid}) + "\n")
            finally:
                if mask & sysops.FAN_ACCESS_PERM:
                    sysops.fanotify_allow(fan, fd)
                os.close(fd)


def _read(path):
    with open(path, "rb") as f:
        return f.read()


class TornCopy:
    """Source files rewritten in the middle of their copy, their times put
    back: only the change time moves. They lie on a tmpfs mounted at a source
    folder, since the engine copies a file from another file system in
    reads of 64 KiB, while within one it hands the whole file to the kernel
    in one call, with no moment between reads. A writer told of every read
    by fanotify holds each file's read after its first one while it rewrites
    the file, so the copy holds old bytes and new ones whatever the timing.
    Held from before the run to its end; at the end each copy is compared
    with its source."""

    def __init__(self, layout, action, report):
        self.rel = action["point_rel"]
        self.point, self.copies = os.path.join(layout.src, self.rel), os.path.join(layout.tgt, self.rel)
        self.sizes, self.seed = action["sizes"], action["content_seed"]
        self.status_path = os.path.join(layout.round_dir, f"torn-{action['id']}.jsonl")
        self.report, self.action_id = report, action["id"]
        self.files = {}  # name: (content, (atime, mtime))
        self.writer = None
        self.mounted = False

    def prepare(self):
        rng = random.Random(self.seed)
        sysops.mount_tmpfs(self.point, size_kib=sum(self.sizes) // 1024 + 1024)
        self.mounted = True
        for i, size in enumerate(self.sizes):
            name, data = f"torn-{i}.dat", rng.randbytes(size)
            mtime = (trees.BASE_TIME + rng.randint(-10**6, 10**6)) * 10**9 + rng.randint(0, 10**9 - 1)
            path = os.path.join(self.point, name)
            with open(path, "wb") as f:
                f.write(data)
            os.utime(path, ns=(mtime, mtime))
            self.files[name] = (data, (mtime, mtime))

    def do(self):
        by_inode = {os.stat(os.path.join(self.point, name)).st_ino: (name, data, times)
                    for name, (data, times) in self.files.items()}
        fan = sysops.fanotify_reads([os.path.join(self.point, name) for name in self.files])
        self.writer = os.fork()
        if self.writer == 0:
            code = 0
            try:
                _tear(fan, by_inode, self.status_path)
            except BaseException:
                code = 3
            os._exit(code)
        # Only the writer may hold the descriptor: reads wait for its answers,
        # and once it has gone they go on unanswered.
        os.close(fan)

    def undo(self):
        pass

    def _end_writer(self):
        if self.writer:
            with contextlib.suppress(ProcessLookupError):
                os.kill(self.writer, signal.SIGKILL)
            _wait_for_states(self.writer, "ZX", "the writer did not end")

    def _rewritten(self):
        if not os.path.exists(self.status_path):
            return []
        with open(self.status_path) as f:
            return [json.loads(line)["name"] for line in f if line.strip()]

    def _called_done(self, name):
        """Whether the copy of NAME differs from its source while a run
        takes it for up to date (size and time)."""
        copy = os.path.join(self.copies, name)
        try:
            copied = os.lstat(copy)
        except FileNotFoundError:
            return False
        source = os.stat(os.path.join(self.point, name))
        return stat.S_ISREG(copied.st_mode) and \
            mirror_model.passes_change_test(source.st_size, source.st_mtime_ns // 10**9,
                                            copied.st_size, copied.st_mtime_ns // 10**9) and \
            _read(copy) != _read(os.path.join(self.point, name))

    def finish(self):
        if self.mounted:
            self._end_writer()
            rewritten = self._rewritten()
            torn = [f"tgt/{self.rel}/{name}: {os.path.getsize(os.path.join(self.copies, name))} bytes with the"
                    " size and time of its source but not its content (its source was rewritten during the copy)"
                    for name in rewritten if self._called_done(name)]
            self.report({"id": self.action_id, "torn": torn, "rewritten": rewritten, "files": len(self.files)})
            self.mounted = False
            sysops.unmount(self.point)

    def look_back(self):
        """Ends and reaps the writer should its adversary have been killed
        first (the harness forked it, before the run)."""
        if not self.writer:
            return
        with contextlib.suppress(ChildProcessError):
            if os.waitpid(self.writer, os.WNOHANG)[0] == 0:
                os.kill(self.writer, signal.SIGKILL)
                os.waitpid(self.writer, 0)


def carry_out(layout, action, report, engine):
    kind = action["kind"]
    if kind == "move-out":
        return MoveOut(layout, action, report, engine)
    if kind == "torn-copy":
        return TornCopy(layout, action, report)
    if kind == "loop-image":
        return LoopImage(layout, action, report)
    if kind == "loop-twice":
        return LoopTwice(layout, action, report)
    point = staging_point(layout, action)
    if kind == "overlay-upper":
        place = shared.subject_path(layout, action)
        return Shown(OverlayView(place, os.path.join(layout.src, action["upper_rel"]),
                                 os.path.join(layout.src, action["work_rel"]), point), place)
    if kind == "target-view-in-source":
        return TargetViewInSource(layout, action, report)
    return Shown(BindfsView(os.path.join(layout.src, action["what_rel"]), point), shared.subject_path(layout, action))


def restore(layout, action):
    """Puts back a folder a killed adversary left moved out; the round's
    mounts are undone by the caller."""
    if action["kind"] == "move-out":
        _bring_back(shared.subject_path(layout, action), moved_path(layout, action),
                    shared.decoy_path(layout, action) + "-made-meanwhile")
