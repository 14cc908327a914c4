# Sourced by the scripts: what several of them share.

# How many jobs to build and test with: the number of processors, or 2 where
# nproc is missing.
cpu_count() { nproc 2>/dev/null || echo 2; }

# Runs a command as root: directly when root already, else through sudo.
as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }
