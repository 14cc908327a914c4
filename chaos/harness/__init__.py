"""The adversarial harness of `make chaos`: rounds of one mirror run each
against adversary processes, and the checks that nothing outside the target
changed."""
