"""The system calls Python does not wrap: renameat2 with RENAME_EXCHANGE,
mount and umount2, fanotify, and the mount table of this process."""
import ctypes
import errno
import os
import struct

_libc = ctypes.CDLL(None, use_errno=True)
_libc.renameat2.argtypes = [ctypes.c_int, ctypes.c_char_p, ctypes.c_int, ctypes.c_char_p, ctypes.c_uint]
_libc.mount.argtypes = [ctypes.c_char_p, ctypes.c_char_p, ctypes.c_char_p, ctypes.c_ulong, ctypes.c_char_p]
_libc.umount2.argtypes = [ctypes.c_char_p, ctypes.c_int]
_libc.fanotify_init.argtypes = [ctypes.c_uint, ctypes.c_uint]
_libc.fanotify_mark.argtypes = [ctypes.c_int, ctypes.c_uint, ctypes.c_uint64, ctypes.c_int, ctypes.c_char_p]

AT_FDCWD = -100
RENAME_EXCHANGE = 2
MS_RDONLY = 1
MS_NOATIME = 1024
MS_BIND = 4096
MNT_DETACH = 2
FAN_CLOEXEC = 0x1
FAN_NONBLOCK = 0x2
FAN_CLASS_CONTENT = 0x4
FAN_REPORT_FD_ERROR = 0x2000  # an event whose file cannot be opened again carries the error
FAN_MARK_ADD = 0x1
FAN_MARK_FILESYSTEM = 0x100
FAN_ACCESS = 0x1  # a read that returned data
FAN_OPEN = 0x20
FAN_Q_OVERFLOW = 0x4000
FAN_ACCESS_PERM = 0x20000  # a read about to happen, held until answered
FAN_ALLOW = 0x1
_FAN_EVENT = struct.Struct("=IBBHQii")  # fanotify_event_metadata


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


def mount_device(device, where, fstype, flags=0, options=""):
    _check(_libc.mount(os.fsencode(device), os.fsencode(where), fstype.encode(), flags, options.encode()),
           f"mount {fstype}", where)


def mount_overlay(lower, upper, work, where):
    options = f"lowerdir={lower},upperdir={upper},workdir={work}"
    _check(_libc.mount(b"overlay", os.fsencode(where), b"overlay", 0, os.fsencode(options)), "mount overlay", where)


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


def fanotify_reads(paths):
    """A fanotify descriptor told of every read of the files PATHS: each read
    waits for an answer (FAN_ACCESS_PERM) and, once it has returned data, is
    reported again (FAN_ACCESS). An event's descriptor is open read-write.
    Only a file opened after the mark is seen."""
    fan = _libc.fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC, os.O_RDWR | os.O_LARGEFILE)
    if fan < 0:
        _check(-1, "fanotify_init")
    try:
        for path in paths:
            _check(_libc.fanotify_mark(fan, FAN_MARK_ADD, FAN_ACCESS_PERM | FAN_ACCESS, AT_FDCWD, os.fsencode(path)),
                   "fanotify_mark", path)
    except OSError:
        os.close(fan)
        raise
    return fan


def fanotify_file_system_opens(path):
    """A fanotify descriptor, not blocking, told of every file opened or read
    on the file system holding PATH, through any mount of it. Each event
    holds its file until read, and the file system with it."""
    fan = _libc.fanotify_init(FAN_CLOEXEC | FAN_NONBLOCK | FAN_REPORT_FD_ERROR, os.O_RDONLY | os.O_LARGEFILE)
    if fan < 0 and ctypes.get_errno() == errno.EINVAL:  # a kernel before 6.13
        fan = _libc.fanotify_init(FAN_CLOEXEC | FAN_NONBLOCK, os.O_RDONLY | os.O_LARGEFILE)
    if fan < 0:
        _check(-1, "fanotify_init")
    try:
        _check(_libc.fanotify_mark(fan, FAN_MARK_ADD | FAN_MARK_FILESYSTEM, FAN_OPEN | FAN_ACCESS, AT_FDCWD,
                                   os.fsencode(path)), "fanotify_mark", path)
    except OSError:
        os.close(fan)
        raise
    return fan


def fanotify_events(fan):
    """The next events, waiting for one unless FAN is not blocking (then
    BlockingIOError when none is left): (mask, descriptor, pid) each; the
    caller closes each descriptor (a negative one is an error) and answers
    each FAN_ACCESS_PERM."""
    data = os.read(fan, 64 * _FAN_EVENT.size)
    events, at = [], 0
    while at + _FAN_EVENT.size <= len(data):
        length, _, _, _, mask, fd, pid = _FAN_EVENT.unpack_from(data, at)
        events.append((mask, fd, pid))
        at += length
    return events


def fanotify_allow(fan, fd):
    os.write(fan, struct.pack("=iI", fd, FAN_ALLOW))
