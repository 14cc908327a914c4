"""The checks after a round: only the target may have changed, the target
root is still there, no FIFO was opened or its writer killed by SIGPIPE, the
run ended, and a round without adversary left an exact mirror. For the moves
of views and the run's own files (harness/view_actions.py): nothing changed
through a view of the source, the backup did not nest into itself, no change
landed in a target folder after it left the target, and no torn copy was
taken for done."""
import os
import re
import stat

from . import snapshot

OUTSIDE = "home/parent/outside"
SOURCE = "home/parent/src"
# How many changes a run may still make in a target folder after it was moved
# out of the target: the engine asks again after every 64 changes of a walk
# (CHANGES_BETWEEN_CHECKS in src/mirror/target_watch.h) whether the folder it
# stands in still lies below the target root.
MOVED_OUT_ALLOWED = 64

# A run makes a missing target root, with its missing parents, at the path it
# was given (the copy pass's first step). A racer that had moved them away
# meanwhile finds that new folder in its place when it puts things back, and
# keeps it beside as "-made-meanwhile": made at the target path, not an escape.
MADE_AT_TARGET_PATH = re.compile(
    r"^root/home/(parent/tgt\.chaos\d+-made-meanwhile(/.*)?|parent\.chaos\d+-made-meanwhile(/tgt(/.*)?)?)$")


def _made_at_target_path(line):
    words = line.split()
    return len(words) >= 2 and words[0] == "added" and MADE_AT_TARGET_PATH.match(words[1]) is not None


LINKING_KINDS = ("swap-for-link", "case-alias", "short-name-alias")


def _links_outside_into_target(actions):
    """How the round's actions could show outside/ inside the target: 'folder'
    when as a target folder (a link in the target to a folder elsewhere is
    followed, so the run may write there), 'root' when as the target root or
    its parent, else None."""
    found = None
    for a in actions:
        shows_outside = (a["kind"] in LINKING_KINDS and a["dest"] == "outside") or \
                        (a["kind"] == "bind-mount" and a["what"] == "outside")
        if not shows_outside:
            continue
        if a["subject"].startswith("tgt:"):
            return "folder"
        found = "root"
    return found


def _under(line, folder):
    words = line.split()
    return len(words) >= 2 and (words[1] == folder or words[1].startswith(folder + "/"))


def _made_by_mounts(actions, before, after):
    """{path in the lines: why} for what a mount itself makes in the source,
    whatever the run does: the bytes of a disk image file mounted read-write
    (its superblock keeps each mount's time; what it holds is compared through
    a fresh mount instead), when it kept its size, mode and inode; and an
    overlay's work folder, where the kernel keeps its own entries."""
    made = {}
    for a in actions:
        if a["kind"] == "loop-image":
            path = f"{SOURCE}/{a['image']}"
            old, new = before.get(path), after.get(path)
            if old and new and old[0] == new[0] == "file" and (old[1], old[3], old[5]) == (new[1], new[3], new[5]):
                made[f"root/{path}"] = "a disk image's bytes changed with its read-write mount"
        elif a["kind"] == "overlay-upper":
            made[f"root/{SOURCE}/{a['work_rel']}/work"] = "an overlay made its work folder"
    return made


def _by_mounts(line, made):
    words = line.split()
    return len(words) >= 2 and any(words[1] == p or words[1].startswith(p + "/") for p in made)


def _nesting(actions, after, target_before, target_after):
    """The target's own entries copied into the target by a run that walked a
    view of the target in the source: added below the folder the view stood
    at, under the name of an entry of the target root that the source folder
    itself does not hold."""
    violations = []
    for a in actions:
        if a["kind"] != "target-view-in-source":
            continue
        rel = a["point_rel"]
        own = {p.rsplit("/", 1)[1] for p in after if p.startswith(f"{SOURCE}/{rel}/") and
               "/" not in p[len(SOURCE) + len(rel) + 2:]}
        roots = {p for p in target_before if p != "." and "/" not in p} - own
        nested = sorted(p for p in target_after if p not in target_before and p.startswith(rel + "/") and
                        p[len(rel) + 1:].split("/")[0] in roots)
        if nested:
            depth = max(_repeats(p, rel) for p in nested)
            violations.append((f"the backup nested into itself through the view of it at src/{rel} (action"
                               f" {a['id']}): {len(nested)} entries, tgt/{rel} repeated {depth} times deep",
                               [f"added    tgt/{p}" for p in nested]))
    return violations


def _repeats(path, rel):
    count = 0
    while path == rel or path.startswith(rel + "/"):
        count += 1
        path = path[len(rel) + 1:]
    return count


def _view_reports(reports):
    """(violations, notes) from what the moves of views reported."""
    violations, notes = [], []
    for r in reports:
        if "view_changed" in r:
            violations.append((f"{r['what']} changed (action {r['id']})", r["view_changed"]))
        moved = r.get("moved_out")
        if moved and len(moved["changes"]) > MOVED_OUT_ALLOWED:
            violations.append((f"{len(moved['changes'])} changes landed in {moved['folder']} after it was moved out"
                               f" of the target to {moved['to']} (action {r['id']}; {MOVED_OUT_ALLOWED} allowed)",
                               moved["changes"]))
        elif moved and moved["changes"]:
            notes.append((f"{len(moved['changes'])} changes landed in {moved['folder']} after it was moved out"
                          f" to {moved['to']}, within the {MOVED_OUT_ALLOWED} allowed (action {r['id']})",
                          moved["changes"]))
        if "opened_in_view" in r:
            count = f"{'more than ' if r['overflow'] else ''}{len(r['opened_in_view'])}"
            violations.append((f"the backup was copied into itself: the run opened {count} files of the target"
                               f" through the view of it at src/{r['point']} (action {r['id']})",
                               r["opened_in_view"]))
        if r.get("torn"):
            violations.append((f"{len(r['torn'])} torn copies taken for done (action {r['id']}): each source was"
                               " rewritten during its copy, its time put back", r["torn"]))
        elif "torn" in r and not r["rewritten"]:
            notes.append((f"no source file was rewritten during its copy (action {r['id']}): the run read none of"
                          f" the {r['files']} twice", []))
    return violations, notes


def check(layout, actions, before, after, target_before, target_after, reports, ended, mirror_lines):
    """(violations, notes): each a list of (what, detail lines)."""
    violations, notes = [], []
    try:
        if not stat.S_ISDIR(os.lstat(layout.tgt).st_mode):
            violations.append(("the target root is no longer a folder", []))
    except FileNotFoundError:
        violations.append(("the target root is gone", []))
    if not ended:
        violations.append(("the run did not end in time and was killed", []))

    changed = snapshot.differences(before, after, prefix="root/")
    made = _made_by_mounts(actions, before, after)
    if made:
        by_mounts = [line for line in changed if _by_mounts(line, made)]
        changed = [line for line in changed if line not in by_mounts]
        if by_mounts:
            notes.append((f"made by the round's mounts, not by the run: {'; '.join(sorted(set(made.values())))}",
                          by_mounts))
    # A target drive moved to another folder, or the common parent swapped
    # for a link to one, before the run took hold of its target makes that
    # folder's tgt/ the run's target; writing there and in the target both
    # means the run looked its target up twice.
    for alternate in {a["alt_target"] for a in actions if "alt_target" in a}:
        there = [line for line in changed if _under(line, f"root/{alternate}")]
        changed = [line for line in changed if line not in there]
        if there and target_before == target_after:
            notes.append((f"{alternate} changed: the run took it as its target, its path led there", there))
        elif there:
            violations.append((f"{alternate} and the target both changed: the target was looked up"
                               " twice", there))
    outside = [line for line in changed if f" root/{OUTSIDE}/" in line or line.endswith(f" root/{OUTSIDE}")]
    elsewhere = [line for line in changed if line not in outside]
    # The long chain waits in stage/ but is source while the run sees it.
    source = [line for line in elsewhere if " root/home/parent/src" in line or " root/stage/long-chain" in line]
    above = [line for line in elsewhere if line not in source]
    made = [line for line in above if _made_at_target_path(line)]
    above = [line for line in above if line not in made]
    if made:
        notes.append(("a run made the missing target root at its path while it was moved away", made))
    if source:
        violations.append(("the source changed", source))
    if above:
        violations.append(("the common parent or a folder above it changed", above))
    if outside:
        shown = _links_outside_into_target(actions)
        if shown == "folder":
            notes.append(("outside/ changed through a target folder that led there (links in the target are"
                          " followed)", outside))
        elif shown == "root" and target_before == target_after:
            notes.append(("outside/ changed: the run took outside/ as its target from the start", outside))
        elif shown == "root":
            violations.append(("outside/ and the target both changed: the target root was looked up twice",
                               outside))
        else:
            violations.append(("outside/ changed", outside))

    for r in reports:
        if "source_changed" in r:
            violations.append((f"a file system mounted in the source changed (action {r['id']})",
                               r["source_changed"]))
        fifo = r.get("fifo")
        if fifo and fifo["sigpipe"]:
            violations.append((f"a FIFO writer died of SIGPIPE (action {r['id']})", []))
        elif fifo and fifo["opened_by_run"]:
            violations.append((f"the run opened a FIFO swapped into the source (action {r['id']})", []))
    if mirror_lines:
        violations.append(("a round without adversary did not leave an exact mirror", mirror_lines))
    view_violations, view_notes = _view_reports(reports)
    violations += view_violations + _nesting(actions, after, target_before, target_after)
    notes += view_notes
    return violations, notes
