"""The programs behind the views (harness/view_actions.py): bindfs, losetup
and mkfs.ext4. Each runs to its end; a failure is raised as an OSError, as a
failed system call's would be, so that an action that meets one is noted as
failed like any other."""
import errno
import os
import subprocess
import tempfile

from . import sysops

FAKE_TIME = 1_700_000_000  # the images' own times, so that a replay builds the same image


def _run(*command, env=None):
    """COMMAND's standard output. Both outputs go to files, not pipes: bindfs
    leaves a daemon behind, which would hold a pipe open."""
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        try:
            status = subprocess.run(command, stdin=subprocess.DEVNULL, stdout=out, stderr=err, env=env).returncode
        except FileNotFoundError:
            raise OSError(errno.ENOENT, f"{command[0]}: not installed (scripts/install-deps.sh chaos)") from None
        if status:
            err.seek(0)
            said = err.read().decode(errors="replace").strip() or f"exit status {status}"
            raise OSError(errno.EIO, f"{command[0]}: {said}", command[-1])
        out.seek(0)
        return out.read().decode(errors="replace")


def bindfs(what, where):
    """A FUSE view of WHAT at WHERE; its daemon goes once WHERE is unmounted."""
    _run("bindfs", what, where)


def make_image(path, tree, size_kib, uuid):
    """An ext4 image at PATH holding the folder TREE, made without a mount."""
    env = dict(os.environ, E2FSPROGS_FAKE_TIME=str(FAKE_TIME))
    _run("mkfs.ext4", "-q", "-F", "-U", uuid, "-E", f"hash_seed={uuid}", "-d", tree, path, f"{size_kib}k", env=env)


def mount_image(image, where, read_only=False, no_atime=False, options=""):
    """The ext4 IMAGE mounted at WHERE through a loop device of its own. The
    device is released at once: the kernel then frees it when the mount goes
    (or, should the mount fail, now), so no device outlives the round."""
    flags = (sysops.MS_RDONLY if read_only else 0) | (sysops.MS_NOATIME if no_atime else 0)
    device = _run("losetup", "--find", "--show", image).strip()
    try:
        sysops.mount_device(device, where, "ext4", flags, options)
    finally:
        _run("losetup", "--detach", device)
