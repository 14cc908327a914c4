# Velmora: the two set-up commands are `make run` and `make test`.
BUILD ?= build
JOBS ?= $(shell . scripts/lib/common.sh && cpu_count)
CMAKE_FLAGS ?=

.PHONY: all deps build run install test clean screenshot fuzz test-sanitize bench windows test-windows chaos chaos-wine

all: build

deps:
	@bash scripts/install-deps.sh

# The build flavours are the presets of CMakePresets.json (cmake --list-presets),
# all built with Ninja; a folder made with another generator is made anew.
$(BUILD)/build.ninja:
	bash -c '. scripts/lib/common.sh && configure_preset default "$$1" $(CMAKE_FLAGS)' _ $(BUILD)

build: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

run: build
	$(BUILD)/velmora

# The program, its desktop entry and its icon under PREFIX (default /usr/local).
PREFIX ?= /usr/local
install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

# Every test: the Linux suite (GUI tests under a virtual display), then the
# Windows suites, cross-built and run under Wine, and the packaged Windows
# program's smoke test.
test: build
	bash scripts/run-tests.sh $(BUILD)
	@bash scripts/install-deps.sh windows
	bash scripts/test-windows.sh

# Times the mirror engine against rsync, cp and a bare listing (bench/run_bench.sh
# lists its settings); a Release build of its own, without the window, in
# build-bench/.
bench:
	@bash scripts/install-deps.sh bench
	bash -c '. scripts/lib/common.sh && configure_preset bench'
	cmake --build --preset bench -j $(JOBS)
	bash bench/run_bench.sh build-bench

# The engine against a randomised adversary for CHAOS_SECONDS (600), as root;
# CHAOS_ENGINE=PATH attacks another build, CHAOS_SEED=N replays one round
# (chaos/chaos.py lists the settings). Not part of make test: it takes
# minutes and its result depends on timing.
chaos:
	bash chaos/run_chaos.sh

# The same against the Windows engine under Wine, with what Wine offers an
# adversary: drive letters moved, letter case, 8.3 names (build-win-engine/).
chaos-wine:
	CHAOS_WINE=1 bash chaos/run_chaos.sh

clean:
	rm -rf $(BUILD)

# libFuzzer targets for the readers of user-editable files (FUZZ_SECONDS each).
fuzz:
	@bash scripts/install-deps.sh fuzz
	bash scripts/fuzz.sh

# The whole suite under AddressSanitizer and UndefinedBehaviorSanitizer, and
# the run-control tests under ThreadSanitizer.
test-sanitize: deps
	bash scripts/test-sanitize.sh

# The Windows program: Qt built for Windows from Debian's source once (kept in
# ~/.cache/velmora/qt-windows), Velmora cross-built with MinGW-w64 in
# build-windows/, packed into dist/velmora-<version>-windows-x64.zip.
windows:
	@bash scripts/install-deps.sh windows
	bash scripts/build-windows.sh

# Every suite built for Windows (engine, run log, window) and run under Wine,
# then the packaged program's smoke test under Wine (build-windows/).
test-windows:
	@bash scripts/install-deps.sh windows
	bash scripts/test-windows.sh

# Saves the window in its light and dark appearance as PNG files in $(BUILD).
screenshot: build
	QT_QPA_PLATFORM=offscreen $(BUILD)/velmora_screenshot $(BUILD)
