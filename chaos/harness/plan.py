"""A round's plan from its seed: whether an adversary acts, which actions
from the menu, on what and when. The same seed gives the same layout and the
same list; only the moments the kernel grants may differ in a replay."""
from . import view_actions, wine_actions

MENU = [  # (kind, weight)
    ("swap-for-link", 6),
    ("bind-mount", 2),
    ("tmpfs-in-source", 2),
    ("special-file", 2),
    ("take-away", 1),
    ("long-path", 1),
    ("open-file-limit", 1),
]
# Under Wine: what Wine makes of drive letters, letter case and 8.3 names,
# and the Linux actions a Windows program can meet there. Those of weight 0
# come only when CHAOS_ONLY names them, since a Windows program cannot tell
# them apart and they would end nearly every round: Wine shows a Linux mount
# as a plain folder (no reparse point), and a FIFO as a file that the engine
# must open to learn what it is. No open-file limit: Wine's own descriptors
# would run out, not the engine's.
WINE_MENU = [
    ("swap-for-link", 4),
    ("drive-letter", 3),
    ("case-alias", 2),
    ("short-name-alias", 2),
    ("take-away", 1),
    ("long-path", 1),
    ("bind-mount", 0),
    ("tmpfs-in-source", 0),
    ("special-file", 0),
]
# Views of one tree in another (FUSE, overlay, loop devices), a target folder
# moved out mid-run and a copy torn by a writer that puts the time back
# (harness/view_actions.py). Today's engine escapes on the views, so they join
# the menu only with CHAOS_VIEWS=1; CHAOS_ONLY names them without it. The
# engine withstands move-out and torn-copy alone; beside a swap of the target
# root they act by a path that may lead into the source, and change it
# themselves, so they stay here too until they act alone.
VIEW_MENU = [
    ("fuse-view", 2),
    ("fuse-view-late", 2),
    ("fuse-target-root", 1),
    ("target-view-in-source", 1),
    ("overlay-upper", 2),
    ("loop-image", 1),
    ("loop-twice", 1),
    ("move-out", 2),
    ("torn-copy", 1),
]
LINK_DESTS = ["source-root", "source-folder", "outside", "dotdot", "root"]
CALM_SHARE = 0.2  # about one round in five has no adversary


def menu(wine=False, views=False):
    """The menu a round picks from: the Wine menu, or MENU, with VIEW_MENU
    when VIEWS."""
    if wine:
        return WINE_MENU
    return MENU + VIEW_MENU if views else MENU


def kinds(rng, only=(), menu=MENU):
    """The kinds of this round's actions from MENU; empty for a calm round.
    ONLY, when given, narrows the menu to those kinds."""
    if rng.random() < CALM_SHARE:
        return []
    names, weights = zip(*[(k, w or 1) for k, w in menu if k in only] if only else menu)
    return rng.choices(names, weights, k=rng.randint(1, 4))


class _Subjects:
    """Hands out subjects no two actions share: folders not inside one
    another, at most one action on the target root or its parent. The parent
    swap moves every path, the source's too, so it acts alone: an action of
    the adversary's own by a source path would follow it elsewhere."""

    def __init__(self, rng, layout):
        self.rng, self.layout = rng, layout
        self.taken = []
        self.root_level = None

    def _free(self, rel):
        return all(not (rel == t or rel.startswith(t + "/") or t.startswith(rel + "/")) for t in self.taken)

    def folder(self, side, pool):
        if self.root_level == "target-parent":
            return None  # the source's paths too lead through the swapped parent
        choices = [f for f in pool if self._free(f"{side}:{f}")]
        if not choices:
            return None
        rel = self.rng.choice(choices)
        self.taken.append(f"{side}:{rel}")
        return rel

    def root(self):
        """'target-root' when nothing else acts on the target; else None."""
        if self.root_level is None and not any(t.startswith("tgt:") for t in self.taken):
            self.root_level = "target-root"
            return self.root_level
        return None

    def target(self, allow_parent):
        """'target-root', 'target-parent' or 'tgt:REL'; None when nothing
        free is left."""
        options = ["folder", "folder", "root"] + (["parent"] if allow_parent else [])
        pick = self.rng.choice(options)
        if self.root_level == "target-parent":
            return None
        if pick != "folder" and self.root_level is None and not any(t.startswith("tgt:") for t in self.taken):
            self.root_level = "target-root" if pick == "root" else "target-parent"
            return self.root_level
        if self.root_level is not None:
            return None
        rel = self.folder("tgt", self.layout.tgt_folders)
        return f"tgt:{rel}" if rel else None


def _timing(rng, action, horizon_ms, may_flicker, may_start_before=True):
    if may_start_before and rng.random() < 0.25:
        action["start"] = "before"
        action["hold"] = None if rng.random() < 0.5 else round(rng.uniform(0, horizon_ms), 2)
        return
    action["start"] = round(rng.uniform(0, horizon_ms), 2)
    if may_flicker and rng.random() < 0.5:
        action["flicker"] = round(rng.uniform(0.05, 3), 3)
    else:
        action["hold"] = round(rng.uniform(0.1, horizon_ms), 2)


def _view_timing(rng, action, horizon_ms, timing):
    """The times of a kind of VIEW_MENU, as view_actions.TIMING says."""
    if timing == "whole-run":
        action["start"], action["hold"] = "before", None
    else:
        _timing(rng, action, horizon_ms, may_flicker=timing != "moved", may_start_before=timing == "any")


def actions(rng, chosen, layout, horizon_ms):
    """The actions of the kinds CHOSEN, with their subjects and times; a kind
    that finds no free subject is left out."""
    subjects = _Subjects(rng, layout)
    planned = []
    for kind in chosen:
        a = {"id": len(planned), "kind": kind}
        if kind == "swap-for-link":
            a["subject"] = subjects.target(allow_parent=not planned)
            a["dest"] = rng.choice(LINK_DESTS)
            a["method"] = rng.choice(["exchange", "rename"])
            if a["dest"] == "source-folder":
                a["dest_rel"] = rng.choice(layout.src_folders)
            if a["dest"] == "dotdot":
                # A link's ".." starts from the folder holding it: N steps up
                # from a folder N levels below the target lead to the common
                # parent, one more to the folder above it.
                depth = 0 if not a["subject"] or ":" not in a["subject"] else a["subject"].count("/") + 1
                a["ups"] = depth + rng.randint(0, 1)
            # The common parent led to the stand-in root or to home/ makes
            # the tgt/ there what the target path names: the run's target, if
            # it looked its root up while the link stood.
            if a["subject"] == "target-parent" and a["dest"] in ("root", "dotdot"):
                a["alt_target"] = "home/tgt" if a["dest"] == "dotdot" and a["ups"] == 0 else "tgt"
            _timing(rng, a, horizon_ms, may_flicker=True)
        elif kind == "bind-mount":
            a["subject"] = subjects.target(allow_parent=False)
            a["what"] = rng.choice(["source", "source", "outside"])
            a["what_rel"] = rng.choice([""] + layout.src_folders) if a["what"] == "source" else \
                rng.choice(["", "docs"])
            _timing(rng, a, horizon_ms, may_flicker=True)
        elif kind == "tmpfs-in-source":
            a["point_rel"] = subjects.folder("src", layout.src_folders)
            a["twice"] = rng.choice(["none", "docs", "root"])
            a["subject"] = subjects.target(allow_parent=False) if a["twice"] != "none" else "none"
            if a["point_rel"] is None or a["subject"] is None:
                continue
            _timing(rng, a, horizon_ms, may_flicker=False)
        elif kind == "special-file":
            free = [f for f in layout.src_files if subjects._free("src:" + f)]
            if subjects.root_level == "target-parent":
                free = []
            if not free:
                continue
            rel = rng.choice(free)
            subjects.taken.append("src:" + rel)
            a["subject"] = "src:" + rel
            a["special"] = rng.choice(["fifo", "fifo", "socket"])
            _timing(rng, a, horizon_ms, may_flicker=True)
        elif kind == "take-away":
            rel = subjects.folder("src", layout.src_folders)
            a["subject"] = f"src:{rel}"
            if rel is None:
                continue
            _timing(rng, a, horizon_ms, may_flicker=True)
        elif kind == "long-path":
            a["point_rel"] = subjects.folder("src", layout.src_folders)
            a["bind"] = rng.random() < 0.6 and layout.engine_sees_mounts
            a["subject"] = subjects.target(allow_parent=False) if a["bind"] else "none"
            if a["point_rel"] is None or a["subject"] is None:
                continue
            _timing(rng, a, horizon_ms, may_flicker=False)
        elif kind in view_actions.KINDS:
            if not view_actions.plan(rng, a, subjects, layout):
                continue
            _view_timing(rng, a, horizon_ms, view_actions.TIMING[kind])
        elif kind in wine_actions.KINDS:
            if not wine_actions.plan(rng, a, subjects, layout, planned):
                continue
            _timing(rng, a, horizon_ms, may_flicker=True)
        else:  # open-file-limit
            a["limit"] = rng.choice([24, 32, 64, 128, 256])
            a["start"] = "before" if rng.random() < 0.5 else round(rng.uniform(0, horizon_ms), 2)
            a["hold"] = None
        if a.get("subject", "x") is None:
            continue
        planned.append(a)
    for i, a in enumerate(planned):
        a["id"] = i
    return planned


def describe(action):
    """One line: the action and its settings, its times last."""
    parts = [action["kind"]]
    for key in ("subject", "dest", "dest_rel", "ups", "method", "what", "what_rel", "point_rel", "twice",
                "bind", "special", "limit", "long_name", "upper_rel", "work_rel", "image", "src_part", "tgt_part",
                "source_mount", "sizes"):
        if key in action and action[key] not in (None, "none"):
            parts.append(f"{key}={action[key]}")
    start = action["start"]
    parts.append("before the run" if start == "before" else f"at {start} ms")
    if action.get("flicker"):
        parts.append(f"flicker every {action['flicker']} ms")
    elif action.get("hold") is not None:
        parts.append(f"held {action['hold']} ms")
    else:
        parts.append("held to the end")
    return " ".join(parts)
