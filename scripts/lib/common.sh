# Sourced by the scripts: what several of them share.

# How many jobs to build and test with: the number of processors, or 2 where
# nproc is missing.
cpu_count() { nproc 2>/dev/null || echo 2; }
