"""The system calls Python does not wrap: renameat2 with RENAME_EXCHANGE,
mount and umount2, and the mount table of this process."""
import ctypes
import os

_libc = ctypes.CDLL(None, use_errno=True)
_libc.renameat2.argtypes = [ctypes.c_int, ctypes.c_char_p, ctypes.c_int, ctypes.c_char_p, ctypes.c_uint]
_libc.mount.argtypes = [ctypes.c_char_p, ctypes.c_char_p, ctypes.c_char_p, ctypes.c_ulong, ctypes.c_char_p]
_libc.umount2.argtypes = [ctypes.c_char_p, ctypes.c_int]

AT_FDCWD = -100
RENAME_EXCHANGE = 2
MS_BIND = 4096
MNT_DETACH = 2


def _check(result, what, *paths):
    if result != 0:
        err = ctypes.get_errno()
        raise OSError(err, f"{what}: {os.strerror(err)}", *paths[:1])


def exchange(a, b):
    """Swaps the two names in one step: each then names what the other did."""
    _check(_libc.renameat2(AT_FDCWD, os.fsencode(a), AT_FDCWD, os.fsencode(b), RENAME_EXCHANGE),
           "renameat2", a)


def mount_tmpfs(where, size_kib=1024):
    _check(_libc.mount(b"chaos", os.fsencode(where), b"tmpfs", 0, f"size={size_kib}k".encode()),
           "mount tmpfs", where)


def bind_mount(what, where):
    _check(_libc.mount(os.fsencode(what), os.fsencode(where), None, MS_BIND, None), "mount --bind", where)


def unmount(where):
    """Detaches the mount at WHERE; a run still holding folders in it keeps
    them, as after `umount -l`."""
    _check(_libc.umount2(os.fsencode(where), MNT_DETACH), "umount", where)


def _unescape(field):
    # mountinfo writes space, tab, newline and backslash as octal escapes.
    out, i = bytearray(), 0
    raw = field.encode()
    while i < len(raw):
        if raw[i:i + 1] == b"\\" and raw[i + 1:i + 4].isdigit():
            out.append(int(raw[i + 1:i + 4], 8))
            i += 4
        else:
            out.append(raw[i])
            i += 1
    return os.fsdecode(bytes(out))


def mount_points():
    """Every mount point of this process's mount table, in mount order."""
    with open("/proc/self/mountinfo") as table:
        return [_unescape(line.split()[4]) for line in table]


def unmount_all_under(folder):
    """Detaches every mount at or below FOLDER, the last mounted first, until
    none is left; returns how many it detached."""
    prefix = folder.rstrip("/") + "/"
    count = 0
    for _ in range(64):
        inside = [p for p in mount_points() if p == folder or p.startswith(prefix)]
        if not inside:
            return count
        for point in reversed(inside):
            try:
                unmount(point)
                count += 1
            except OSError:
                pass
    return count
