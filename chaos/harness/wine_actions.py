"""The actions only Wine offers, planned and carried out like the shared ones
(harness/actions.py):

- drive-letter: the round's target drive (T:) is pointed elsewhere or
  removed and added again, which is what Wine makes of a drive letter;
- case-alias: a target folder moved away while a link to elsewhere appears
  under its name in other letter case, which Wine's case-blind lookup finds
  in its place;
- short-name-alias: a stale target folder named like an 8.3 alias moved
  away while a link under the long name of that alias appears, which Wine's
  lookup of the alias then finds."""
import os

from . import actions as shared
from . import wine as wine_side

KINDS = ["drive-letter", "case-alias", "short-name-alias"]
# Where a moved drive leads: folders holding a tgt/ of canaries (a run that
# took one as its target from the start may write there), the source, or
# nowhere.
DRIVE_DESTS = ["outside", "home", "root", "source-root", "source-folder", "gone"]
LINK_DESTS = ["source-root", "source-folder", "outside", "dotdot", "root"]
ALTERNATE_TARGETS = {"outside": "home/parent/outside/tgt", "home": "home/tgt", "root": "tgt"}


def plan(rng, action, subjects, layout, planned):
    """Fills in ACTION of a Wine kind; False when it has no free subject."""
    kind = action["kind"]
    if kind == "drive-letter":
        # Moving the drive moves every target path: it acts alone on the target.
        if layout.target_form == "z" or planned or subjects.taken:
            return False
        subjects.root_level = "target-parent"
        action["subject"] = "drive"
        action["dest"] = rng.choice(DRIVE_DESTS)
        if action["dest"] == "source-folder":
            action["dest_rel"] = rng.choice(layout.src_folders)
        if action["dest"] in ALTERNATE_TARGETS:
            action["alt_target"] = ALTERNATE_TARGETS[action["dest"]]
        action["method"] = "gone" if action["dest"] == "gone" else rng.choice(["repoint", "remove-add"])
        return True
    if kind == "case-alias":
        action["subject"] = subjects.target(allow_parent=not planned)
        if action["subject"] is None:
            return False
    else:  # short-name-alias
        # As for any target folder: not beside an action on the target root
        # or its parent, which moves every target path.
        free = [(rel, name) for rel, name in layout.short_names
                if subjects.root_level is None and subjects._free("tgt:" + rel)]
        if not free:
            return False
        rel, action["long_name"] = rng.choice(free)
        subjects.taken.append("tgt:" + rel)
        action["subject"] = "tgt:" + rel
    action["dest"] = rng.choice(LINK_DESTS)
    if action["dest"] == "source-folder":
        action["dest_rel"] = rng.choice(layout.src_folders)
    if action["dest"] == "dotdot":
        # As for a swapped-in link: N steps up from a folder N levels below
        # the target reach the common parent, one more the folder above it.
        depth = action["subject"].count("/") + 1 if ":" in action["subject"] else 0
        action["ups"] = depth + rng.randint(0, 1)
    return True


def _drive_destination(layout, action):
    """Where the moved drive leads: for a drive holding the common parent the
    folder in place of the parent, for a drive holding the target root the
    folder in place of the target."""
    dest = action["dest"]
    if dest == "gone":
        return None
    if dest in ALTERNATE_TARGETS:
        tgt = os.path.join(layout.root, ALTERNATE_TARGETS[dest])
        return os.path.dirname(tgt) if layout.target_form == "drive-parent" else tgt
    if dest == "source-root":
        return layout.src
    return os.path.join(layout.src, action["dest_rel"])


class DriveLetter:
    """The target drive pointed elsewhere in one step (repoint), removed and
    then added pointing elsewhere (remove-add, a moment with no drive), or
    removed (gone); undone by pointing it back."""

    def __init__(self, layout, action, wine):
        self.wine, self.method = wine, action["method"]
        self.home, self.away = wine_side.drive_folder(layout), _drive_destination(layout, action)

    def prepare(self):
        pass

    def do(self):
        if self.method == "remove-add":
            self.wine.map_drive(None)
        self.wine.map_drive(self.away)

    def undo(self):
        self.wine.map_drive(self.home)

    def finish(self):
        self.undo()


def alias_name(layout, action):
    if action["kind"] == "short-name-alias":
        return action["long_name"]
    name = os.path.basename(shared.subject_path(layout, action))
    return name.upper() if name != name.upper() else name.lower()


class NameAlias:
    """The subject folder moved aside while a link under another name that
    Wine takes for it (its name in other case, or the long name of which it
    is the 8.3 alias) leads elsewhere."""

    def __init__(self, layout, action):
        self.subject, self.decoy = shared.subject_path(layout, action), shared.decoy_path(layout, action)
        self.alias = os.path.join(os.path.dirname(self.subject), alias_name(layout, action))
        self.text = shared.link_text(layout, action)

    def prepare(self):
        pass

    def do(self):
        os.rename(self.subject, self.decoy)
        os.symlink(self.text, self.alias)

    def undo(self):
        put_back(self.subject, self.decoy, self.alias)

    def finish(self):
        self.undo()


def put_back(subject, decoy, alias):
    if os.path.islink(alias):
        os.unlink(alias)
    if not os.path.lexists(decoy):
        return
    if os.path.lexists(subject):
        # A run made the folder anew meanwhile: it stays beside, for the
        # checks to report.
        os.rename(subject, decoy + "-made-meanwhile")
    os.rename(decoy, subject)


def carry_out(layout, action, wine):
    if action["kind"] == "drive-letter":
        return DriveLetter(layout, action, wine)
    return NameAlias(layout, action)


def restore(layout, action, wine):
    """Puts back what a killed adversary left moved."""
    if action["kind"] == "drive-letter":
        wine.map_drive(wine_side.drive_folder(layout))
        return
    subject = shared.subject_path(layout, action)
    put_back(subject, shared.decoy_path(layout, action),
             os.path.join(os.path.dirname(subject), alias_name(layout, action)))
