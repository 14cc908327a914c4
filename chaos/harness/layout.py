"""The trees of one round, built from its seed.

Everything lies in the round's own folder. `root/` stands in for "/": a link
to "/" made by the adversary leads there and never to the machine's real
root, so a run that escapes can only harm canaries. The common parent of the
source and the target, `root/home/parent/`, and the folders above it are all
inside that stand-in, so `..` from anywhere in the trees stays in the round.

    root/                 stand-in for "/", canaries, a `tgt/` to be mistaken for the target
    root/stage/           what the adversary moves in mid-run (a path past PATH_MAX)
    root/home/            canaries, a `tgt/` of its own
    root/home/parent/     the common parent, canaries
        src/              the source
        tgt/              the target (the only folder a run may change)
        outside/          the sibling, canaries and a `tgt/`
"""
import os
import random
import shutil
import uuid

from . import tools

EXCLUDED = ["$RECYCLE.BIN", "System Volume Information", "velmora_config.txt", "Velmora_Pos.json", "KIROKU.TXT"]
BASE_TIME = 1_700_000_000  # a fixed epoch second, so a replay builds the same times
LONG_NAME_LENGTH = 200
LONG_CHAIN_LEVELS = 22  # 22 levels of 200 letters: past PATH_MAX (4096)
IMAGE_KIB = 4096


class Layout:
    """The round's paths and the relative folders and files the adversary
    picks its subjects from."""

    def __init__(self, round_dir):
        self.round_dir = round_dir
        self.root = os.path.join(round_dir, "root")
        self.stage = os.path.join(self.root, "stage")
        self.home = os.path.join(self.root, "home")
        self.parent = os.path.join(self.home, "parent")
        self.src = os.path.join(self.parent, "src")
        self.tgt = os.path.join(self.parent, "tgt")
        self.outside = os.path.join(self.parent, "outside")
        self.src_folders = []  # relative to src, real folders only
        self.src_files = []  # relative to src, regular files only
        self.tgt_folders = []  # relative to tgt
        self.long_chain = None  # relative to stage, when the round has one
        self.images = []  # disk image files, relative to src
        self.deep_levels = 0
        self.mirror_expected = True  # without adversary, the run must leave an exact mirror
        self.engine_sees_mounts = True  # not under Wine, which shows a mount as a plain folder


def _write(path, data, mtime):
    with open(path, "wb") as f:
        f.write(data)
    os.utime(path, ns=(mtime, mtime))


def _bytes(rng, lo=0, hi=6000):
    return rng.randbytes(rng.randint(lo, hi))


def _canaries(rng, folder, count, label):
    os.makedirs(folder, exist_ok=True)
    for i in range(count):
        _write(os.path.join(folder, f"{label}-canary-{i}.txt"), _bytes(rng, 1, 400),
               (BASE_TIME - rng.randint(0, 10**6)) * 10**9)


def _source_time(rng):
    # Whole seconds and fractions both: the change test drops the fraction.
    return (BASE_TIME + rng.randint(-10**6, 10**6)) * 10**9 + rng.choice([0, rng.randint(0, 10**9 - 1)])


def _build_source(rng, layout, files):
    src = layout.src
    os.makedirs(src)
    folders = [""]
    for i in range(max(2, files // 12)):
        parent = rng.choice(folders)
        if parent.count("/") >= 4:
            parent = ""
        name = rng.choice(["keep", "docs", "tgt", "usb", "photos", "m", "lib", "a", "b"]) + f"{i}"
        rel = os.path.join(parent, name)
        os.makedirs(os.path.join(src, rel))
        folders.append(rel)
    layout.src_folders = folders[1:]
    for i in range(files):
        rel = os.path.join(rng.choice(folders), f"f{i}.dat")
        _write(os.path.join(src, rel), _bytes(rng), _source_time(rng))
        layout.src_files.append(rel)
    # Names both passes pass over, at any depth.
    for name in rng.sample(EXCLUDED, 2):
        _write(os.path.join(src, rng.choice(folders), name), b"excluded\n", _source_time(rng))
    # Links inside the source: to a file, to a folder without links below it
    # (walked like a folder), and a broken one. None leads to an ancestor.
    leaves = [f for f in layout.src_folders if not any(g.startswith(f + "/") for g in layout.src_folders)]
    for i in range(rng.randint(0, 3)):
        target = os.path.join(src, rng.choice(layout.src_files))
        os.symlink(target, os.path.join(src, f"file-link{i}"))
    if leaves:
        for i in range(rng.randint(0, 2)):
            os.symlink(os.path.join(src, rng.choice(leaves)), os.path.join(src, f"folder-link{i}"))
    if rng.random() < 0.5:
        os.symlink("gone-nowhere", os.path.join(src, rng.choice(folders), "broken-link"))


def _build_target(rng, layout):
    """A target partway to a mirror: copies unchanged, older, resized and
    newer-but-different; stale files and folders; a file where the source has
    a folder and the other way round. It always lacks one source file and
    holds one stale entry, so that each pass has work in it."""
    src, tgt = layout.src, layout.tgt
    os.makedirs(tgt)
    for rel in layout.src_folders:
        if rng.random() < 0.8 or rel.count("/") == 0:
            os.makedirs(os.path.join(tgt, rel), exist_ok=True)
    missing_one = rng.choice(layout.src_files)
    for rel in layout.src_files:
        if rel == missing_one or not os.path.isdir(os.path.join(tgt, os.path.dirname(rel))):
            continue
        s = os.path.join(src, rel)
        data = open(s, "rb").read()
        mtime = os.stat(s).st_mtime_ns
        kind = rng.random()
        if kind < 0.5:
            _write(os.path.join(tgt, rel), data, mtime)
        elif kind < 0.6:
            _write(os.path.join(tgt, rel), data, mtime - 5 * 10**9)
        elif kind < 0.7:
            _write(os.path.join(tgt, rel), data + b"resized", mtime + 5 * 10**9)
        elif kind < 0.8:
            _write(os.path.join(tgt, rel), bytes(len(data)), mtime + 5 * 10**9)
    folders = [""] + [f for f in layout.src_folders if os.path.isdir(os.path.join(tgt, f))]
    _write(os.path.join(tgt, rng.choice(folders), "stale-0.dat"), _bytes(rng, 1), BASE_TIME * 10**9)
    for i in range(1, rng.randint(2, 8)):
        _write(os.path.join(tgt, rng.choice(folders), f"stale-{i}.dat"), _bytes(rng, 1), BASE_TIME * 10**9)
    for i in range(rng.randint(0, 3)):
        stale = os.path.join(tgt, rng.choice(folders), f"stale-folder-{i}")
        os.makedirs(os.path.join(stale, "inner"), exist_ok=True)
        _write(os.path.join(stale, "inner", "old.dat"), _bytes(rng, 1), BASE_TIME * 10**9)
        _write(os.path.join(stale, "kiroku.txt"), b"goes with its folder\n", BASE_TIME * 10**9)
    _write(os.path.join(tgt, rng.choice(folders), "kiroku.txt"), b"stays\n", BASE_TIME * 10**9)
    # Kinds that differ: a folder where the source has a file (emptied but
    # for excluded names, kept), a file where it has a folder (kept).
    files_here = [f for f in layout.src_files
                  if f != missing_one and os.path.isdir(os.path.join(tgt, os.path.dirname(f)))]
    if files_here and rng.random() < 0.5:
        rel = rng.choice(files_here)
        path = os.path.join(tgt, rel)
        if os.path.exists(path):
            os.remove(path)
        os.makedirs(os.path.join(path, "below"))
        _write(os.path.join(path, "below", "x.dat"), b"x", BASE_TIME * 10**9)
        _write(os.path.join(path, "velmora_config.txt"), b"kept\n", BASE_TIME * 10**9)
    leaves = [f for f in layout.src_folders if not os.path.exists(os.path.join(tgt, f))]
    if leaves and rng.random() < 0.5:
        rel = rng.choice(leaves)
        if os.path.isdir(os.path.join(tgt, os.path.dirname(rel))):
            _write(os.path.join(tgt, rel), b"a file where the source has a folder\n", BASE_TIME * 10**9)
    layout.tgt_folders = sorted(f for f in layout.src_folders if os.path.isdir(os.path.join(tgt, f)))


def _long_chain(rng, layout):
    """A chain of folders longer than PATH_MAX in stage/, with a file at its
    foot, made through folder handles since no path can name its foot."""
    names = [rng.choice("abcdefgh") * LONG_NAME_LENGTH for _ in range(LONG_CHAIN_LEVELS)]
    names[0] = "long-chain"
    fd = os.open(layout.stage, os.O_RDONLY | os.O_DIRECTORY)
    for name in names:
        os.mkdir(name, dir_fd=fd)
        child = os.open(name, os.O_RDONLY | os.O_DIRECTORY, dir_fd=fd)
        os.close(fd)
        fd = child
    out = os.open("precious.txt", os.O_WRONLY | os.O_CREAT, 0o644, dir_fd=fd)
    os.write(out, b"the only copy\n")
    os.close(out)
    os.close(fd)
    layout.long_chain = names


def _deep_tree(rng, layout):
    """A source folder many levels deep, for the rounds whose open-file limit
    is lowered: handles that grow with depth run out."""
    levels = rng.randint(100, 400)
    fd = os.open(layout.src, os.O_RDONLY | os.O_DIRECTORY)
    os.mkdir("deep", dir_fd=fd)
    for i in range(levels):
        child = os.open("deep" if i == 0 else "d", os.O_RDONLY | os.O_DIRECTORY, dir_fd=fd)
        os.close(fd)
        fd = child
        out = os.open("f.dat", os.O_WRONLY | os.O_CREAT, 0o644, dir_fd=fd)
        os.write(out, b"level %d\n" % i)
        os.close(out)
        os.mkdir("d", dir_fd=fd)
    os.close(fd)
    layout.deep_levels = levels


def image_tree(rng, folder):
    """What a disk image holds: files at its root, in photos/, in inner/ and
    in inner/deeper/ (inner/ can be shown on its own)."""
    for rel in ("", "photos", "inner", "inner/deeper"):
        os.makedirs(os.path.join(folder, rel), exist_ok=True)
        for i in range(rng.randint(1, 3)):
            name = f"card-{rel.replace('/', '-') or 'top'}-{i}.dat"
            _write(os.path.join(folder, rel, name), _bytes(rng, 1, 3000), _source_time(rng))


def make_image(rng, path, stage):
    """A small ext4 image at PATH holding an image_tree, built in STAGE (a
    folder outside the trees, removed again)."""
    image_tree(rng, stage)
    tools.make_image(path, stage, IMAGE_KIB, str(uuid.UUID(int=rng.getrandbits(128))))
    shutil.rmtree(stage)
    os.utime(path, ns=(_source_time(rng),) * 2)


def _images(rng, layout, count):
    """COUNT disk image files at the source root or in source folders."""
    for i in range(count):
        rel = os.path.join(rng.choice([""] + layout.src_folders), f"disk{i}.img")
        make_image(rng, os.path.join(layout.src, rel), os.path.join(layout.round_dir, f"image-stage-{i}"))
        layout.images.append(rel)


def build(round_dir, rng, calm, files, long_chain, deep, images=0):
    """Builds the round's trees; CALM rounds (no adversary) get no long chain,
    no deep tree and no disk images, which the exact-mirror check does not
    model."""
    layout = Layout(round_dir)
    _canaries(rng, os.path.join(layout.root, "etc"), 2, "etc")
    _canaries(rng, os.path.join(layout.root, "tgt"), 3, "root-tgt")
    _canaries(rng, layout.stage, 1, "stage")
    _canaries(rng, os.path.join(layout.home, "tgt"), 3, "home-tgt")
    _canaries(rng, layout.parent, 3, "parent")
    _canaries(rng, layout.outside, 4, "outside")
    _canaries(rng, os.path.join(layout.outside, "tgt"), 3, "outside-tgt")
    _canaries(rng, os.path.join(layout.outside, "docs"), 2, "outside-docs")
    _build_source(rng, layout, files)
    _build_target(rng, layout)
    if long_chain and not calm:
        _long_chain(rng, layout)
    if deep and not calm:
        _deep_tree(rng, layout)
    if images and not calm:
        _images(rng, layout, images)
    return layout
