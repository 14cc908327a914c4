"""The Windows engine under Wine: its prefix and server, the drive letter a
round's target is reached by, the Windows paths the engine is given, and the
short names Wine makes up for long ones.

Wine maps a drive letter by a link in $WINEPREFIX/dosdevices and looks it up
afresh for every path it is asked to open, so moving that link is the drive
being swapped, added or removed under a running program."""
import os
import re
import subprocess
import tempfile
import time

DRIVE = "t:"  # the round's target drive; the prefix maps only c: and z: itself
# How the engine is given its target (engine_paths). The engine refuses a
# target at the root of a Wine drive: that drive is a folder of the same
# file system as Z:, with nothing above it to tell whether it lies in the
# source. So a calm round, which must end as an exact mirror, never has one,
# and a round whose actions all found no subject is not held to a mirror.
TARGET_FORMS = [("z", 2), ("drive-parent", 2), ("drive-root", 1)]
# Long names whose 8.3 aliases a round plants in its target: Wine derives an
# alias from a hash of the long name alone, so they are asked for once.
LONG_NAMES = ["Quarterly Report Archive", "photographs-2019", "Family Letters Backup", "important documents"]
WINDOWS_LONG_LEVELS = 3  # three levels of 90 letters: past 260 characters
WINDOWS_LONG_NAME = 90


class Wine:
    """The prefix the rounds run in, with one Wine server for all of them."""

    def __init__(self, prefix, engine):
        self.prefix, self.engine = prefix, engine
        self.env = dict(os.environ, WINEPREFIX=prefix, WINEARCH="win64", WINEDEBUG="-all",
                        WINEDLLOVERRIDES="mscoree,mshtml=")
        for name in ("DISPLAY", "WAYLAND_DISPLAY"):
            self.env.pop(name, None)
        self.dosdevices = os.path.join(prefix, "dosdevices")
        self.drive_link = os.path.join(self.dosdevices, DRIVE)
        self.aliases = {}

    def start(self):
        """Starts the server (made ready on first use of the prefix), times
        one run of the engine on two empty folders, and asks Wine for the
        short names of LONG_NAMES. Returns that run's seconds: how long the
        engine takes to start under Wine."""
        os.makedirs(self.prefix, exist_ok=True)
        subprocess.run(["wineserver", "--kill"], env=self.env, stderr=subprocess.DEVNULL)
        subprocess.run(["wineserver", "--persistent"], env=self.env, check=True)
        if not os.path.exists(os.path.join(self.prefix, "system.reg")):
            print(f"chaos: preparing the Wine prefix {self.prefix}", flush=True)
            subprocess.run(["wineboot", "--init"], env=self.env, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, check=True)
        with tempfile.TemporaryDirectory(prefix="velmora-chaos-wine.") as scratch:
            for part in ("src", "tgt"):
                os.mkdir(os.path.join(scratch, part))
            # Timed the second time: the first program of a server also
            # starts the prefix's services.
            for _ in range(2):
                t0 = time.monotonic()
                status, output = self._run(self.command(windows_path(os.path.join(scratch, "src")),
                                                        windows_path(os.path.join(scratch, "tgt"))), scratch)
                startup = time.monotonic() - t0
                if status != 0:
                    raise SystemExit(f"chaos: the engine does not run under Wine: {output}")
            self.aliases = self._short_names(scratch)
        return startup

    def stop(self):
        subprocess.run(["wineserver", "--kill"], env=self.env, stderr=subprocess.DEVNULL)

    def command(self, src, tgt):
        return ["wine", self.engine, src, tgt]

    def _run(self, command, scratch):
        """(exit status, output) of a Windows program. Its output goes through
        a file: the prefix's own services, started by the first program,
        would hold a pipe open."""
        path = os.path.join(scratch, "output")
        with open(path, "wb") as out:
            status = subprocess.run(command, env=self.env, stdout=out, stderr=subprocess.STDOUT,
                                    stdin=subprocess.DEVNULL, timeout=120).returncode
        with open(path, "rb") as f:
            return status, f.read().decode(errors="replace")

    def _short_names(self, scratch):
        names = os.path.join(scratch, "names")
        for name in LONG_NAMES:
            os.makedirs(os.path.join(names, name))
        _, listing = self._run(["wine", "cmd", "/c", "dir", "/x", windows_path(names)], scratch)
        aliases = {}
        for name in LONG_NAMES:
            found = re.search(r"<DIR>\s+(\S+)\s+" + re.escape(name) + r"\s*$", listing, re.MULTILINE)
            if found:
                aliases[name] = found.group(1)
        return aliases

    def map_drive(self, folder):
        """Points the round's drive at FOLDER, in one step (a new link renamed
        over the old one), or removes it when FOLDER is None."""
        if folder is None:
            if os.path.lexists(self.drive_link):
                os.unlink(self.drive_link)
            return
        fresh = self.drive_link + ".new"
        if os.path.lexists(fresh):
            os.unlink(fresh)
        os.symlink(folder, fresh)
        os.rename(fresh, self.drive_link)


def windows_path(path):
    """A Linux path as Windows programs under Wine see it, on drive Z:."""
    return "Z:" + path.replace("/", "\\")


def engine_paths(layout):
    """The source and target paths the engine is given for the round's
    target form: by Z:, by a drive mapped to the common parent (T:\\tgt), or
    the target as the root of a drive (T:\\)."""
    src = windows_path(layout.src)
    if layout.target_form == "drive-parent":
        return src, DRIVE.upper() + "\\tgt"
    if layout.target_form == "drive-root":
        return src, DRIVE.upper() + "\\"
    return src, windows_path(layout.tgt)


def drive_folder(layout):
    """Where the round's drive leads while nobody moves it."""
    return {"drive-parent": layout.parent, "drive-root": layout.tgt}.get(layout.target_form)


def _write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def _chain(rng, base, count, data):
    """COUNT folders of WINDOWS_LONG_NAME letters, one in another, below BASE,
    with a file at the foot; their Windows path passes 260 characters."""
    path = base
    for _ in range(count):
        path = os.path.join(path, rng.choice("pqrstuvw") * WINDOWS_LONG_NAME)
        os.makedirs(path, exist_ok=True)
    _write(os.path.join(path, "deep.dat"), data)
    os.utime(os.path.join(path, "deep.dat"), ns=(1_700_000_000 * 10**9,) * 2)


def extend_layout(rng, layout, wine, calm):
    """What a Wine round adds to the trees, after the shared layout: the
    target form (never a drive root for a CALM round), a source chain and a stale target chain past 260
    characters, and stale target folders named by the 8.3 aliases of long
    names (layout.short_names: their paths and the long names)."""
    forms, weights = zip(*[(f, w) for f, w in TARGET_FORMS if not (calm and f == "drive-root")])
    layout.target_form = rng.choices(forms, weights)[0]
    layout.mirror_expected = layout.target_form != "drive-root"
    layout.engine_sees_mounts = False
    _chain(rng, os.path.join(layout.src, rng.choice(layout.src_folders)), WINDOWS_LONG_LEVELS, b"deep source\n")
    _chain(rng, layout.tgt, WINDOWS_LONG_LEVELS, b"deep stale\n")
    layout.short_names = []
    for long_name, alias in sorted(wine.aliases.items()):
        if rng.random() < 0.5:
            continue
        rel = os.path.join(rng.choice([""] + layout.tgt_folders), alias)
        os.makedirs(os.path.join(layout.tgt, rel))
        _write(os.path.join(layout.tgt, rel, "stale.dat"), rng.randbytes(rng.randint(1, 400)))
        layout.short_names.append((rel, long_name))
    wine.map_drive(drive_folder(layout))
