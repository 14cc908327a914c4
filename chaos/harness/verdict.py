"""The checks after a round: only the target may have changed, the target
root is still there, no FIFO was opened or its writer killed by SIGPIPE, the
run ended, and a round without adversary left an exact mirror."""
import os
import re
import stat

from . import snapshot

OUTSIDE = "home/parent/outside"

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
    return violations, notes
