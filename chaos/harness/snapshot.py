"""What a tree holds, entry by entry, read through folder handles so that a
path longer than PATH_MAX is read like any other; and the differences of two
such pictures."""
import hashlib
import os
import stat


def _file_digest(name, dir_fd):
    fd = os.open(name, os.O_RDONLY | os.O_NOFOLLOW | os.O_NONBLOCK, dir_fd=dir_fd)
    try:
        digest = hashlib.sha1()
        while chunk := os.read(fd, 1 << 16):
            digest.update(chunk)
        return digest.hexdigest()
    finally:
        os.close(fd)


def _entry(name, dir_fd, st):
    """One entry as compared: its kind and, for a file, its bytes, mode, time
    and inode (a file written anew with the same bytes still counts as
    changed); a folder's own times change with every rename in it and are
    left out."""
    mode = st.st_mode
    if stat.S_ISDIR(mode):
        return ("folder", stat.S_IMODE(mode))
    if stat.S_ISREG(mode):
        return ("file", st.st_size, _file_digest(name, dir_fd), stat.S_IMODE(mode), st.st_mtime_ns, st.st_ino)
    if stat.S_ISLNK(mode):
        return ("link", os.readlink(name, dir_fd=dir_fd))
    if stat.S_ISFIFO(mode):
        return ("fifo",)
    if stat.S_ISSOCK(mode):
        return ("socket",)
    return ("other", mode)


def take(root, leave_out=()):
    """{relative path: entry} for everything below ROOT (ROOT itself is '.'),
    without following links; LEAVE_OUT names relative paths whose subtrees
    are not read (the target, seen from the folders around it)."""
    picture = {}
    leave_out = set(leave_out)
    top = os.open(root, os.O_RDONLY | os.O_DIRECTORY)
    picture["."] = ("folder", stat.S_IMODE(os.fstat(top).st_mode))
    stack = [(top, "")]
    while stack:
        dir_fd, rel = stack.pop()
        try:
            for name in sorted(os.listdir(dir_fd)):
                path = rel + name
                if path in leave_out:
                    continue
                try:
                    st = os.stat(name, dir_fd=dir_fd, follow_symlinks=False)
                    picture[path] = _entry(name, dir_fd, st)
                except OSError as e:
                    picture[path] = ("unreadable", e.strerror)
                    continue
                if picture[path][0] == "folder":
                    try:
                        child = os.open(name, os.O_RDONLY | os.O_DIRECTORY | os.O_NOFOLLOW, dir_fd=dir_fd)
                        stack.append((child, path + "/"))
                    except OSError as e:
                        picture[path + "/"] = ("unlistable", e.strerror)
        finally:
            os.close(dir_fd)
    return picture


def differences(before, after, prefix=""):
    """Lines naming each path added, removed or changed, sorted."""
    lines = []
    for path in sorted(before.keys() | after.keys()):
        old, new = before.get(path), after.get(path)
        if old == new:
            continue
        shown = prefix + path
        if old is None:
            lines.append(f"added    {shown} {describe(new)}")
        elif new is None:
            lines.append(f"removed  {shown} {describe(old)}")
        else:
            lines.append(f"changed  {shown} {describe(old)} -> {describe(new)}")
    return lines


def describe(entry):
    kind = entry[0]
    if kind == "file":
        return f"file({entry[1]} bytes, sha1 {entry[2][:10]}, inode {entry[5]})"
    if kind == "link":
        return f"link(-> {entry[1]})"
    return kind
