"""What the target must hold after a run with no adversary: the copy pass and
the deletion pass applied to a model of the two trees, by the product's
rules (change test on size and whole seconds, excluded names, links in the
source followed, kinds that differ), and the differences from what the
target does hold."""
import hashlib
import os

EXCLUDED = {"$recycle.bin", "system volume information", "velmora_config.txt", "velmora_pos.json", "kiroku.txt"}
ABSENT = "absent"  # a broken link: the existence test fails
SPECIAL = "special"  # anything else that is no folder and no file


def _read_source(path):
    """The source as the passes see it, links followed: a dict per folder, a
    (size, sha1, whole seconds) per file."""
    folder = {}
    for name in os.listdir(path):
        entry = os.path.join(path, name)
        if os.path.isdir(entry):
            folder[name] = _read_source(entry)
        elif not os.path.exists(entry):
            folder[name] = ABSENT
        elif os.path.isfile(entry):
            with open(entry, "rb") as f:
                data = f.read()
            folder[name] = (len(data), hashlib.sha1(data).hexdigest(), os.stat(entry).st_mtime_ns // 10**9)
        else:
            folder[name] = SPECIAL
    return folder


def _from_picture(picture):
    """The target before the run as the same nested model, from a snapshot."""
    tree = {}
    for rel, entry in sorted(picture.items()):
        if rel == ".":
            continue
        *parents, name = rel.split("/")
        node = tree
        for p in parents:
            node = node[p]
        node[name] = {} if entry[0] == "folder" else (entry[1], entry[2], entry[4] // 10**9)
    return tree


def passes_change_test(source_size, source_seconds, target_size, target_seconds):
    """Whether a run takes the target file for an up-to-date copy and leaves
    it: the same size and a time not older, in whole seconds."""
    return source_size == target_size and source_seconds <= target_seconds


def _copy(src, dst):
    for name, s in src.items():
        if name.lower() in EXCLUDED:
            continue
        d = dst.get(name)
        if isinstance(s, dict):
            if d is None:
                dst[name] = d = {}
            if isinstance(d, dict):
                _copy(s, d)
            # under a target file nothing can be made: the file stays
        elif isinstance(s, tuple):
            if isinstance(d, dict):
                continue  # written inside the folder, which the deletion pass empties
            if d is not None and passes_change_test(s[0], s[2], d[0], d[2]):
                continue  # unchanged by the change test
            dst[name] = s


def _delete(src, dst):
    """SRC is the source folder's model, or None where the source side is a
    file (nothing exists below it)."""
    for name in list(dst):
        if name.lower() in EXCLUDED:
            continue
        s = src.get(name, ABSENT) if src is not None else ABSENT
        if s == ABSENT:
            del dst[name]
        elif isinstance(dst[name], dict):
            _delete(s if isinstance(s, dict) else None, dst[name])


def expected(source_root, target_before):
    target = _from_picture(target_before)
    source = _read_source(source_root)
    _copy(source, target)
    _delete(source, target)
    return target


def _flatten(tree, prefix=""):
    flat = {}
    for name, node in tree.items():
        rel = prefix + name
        if isinstance(node, dict):
            flat[rel] = "folder"
            flat.update(_flatten(node, rel + "/"))
        else:
            flat[rel] = node
    return flat


def mismatches(source_root, target_before, target_after):
    """Lines naming each target path that differs from the exact mirror."""
    want = _flatten(expected(source_root, target_before))
    have = {rel: "folder" if e[0] == "folder" else (e[1], e[2], e[4] // 10**9) if e[0] == "file" else e[0]
            for rel, e in target_after.items() if rel != "."}
    lines = []
    for rel in sorted(want.keys() | have.keys()):
        if want.get(rel) != have.get(rel):
            lines.append(f"target {rel}: expected {want.get(rel, 'nothing')}, found {have.get(rel, 'nothing')}")
    return lines
