# Velmora: the two set-up commands are `make run` and `make test`.
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=

.PHONY: all deps build run test clean screenshot fuzz test-sanitize bench test-windows

all: build

deps:
	@bash scripts/install-deps.sh

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)

build: deps $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

run: build
	$(BUILD)/velmora

# Every test: the Linux suite (GUI tests under a virtual display), then the
# engine's Windows suite, cross-built and run under Wine.
test: build
	bash scripts/run-tests.sh $(BUILD)
	@bash scripts/install-deps.sh windows
	bash scripts/test-windows.sh

# Times the mirror engine against rsync, cp and a bare listing (bench/run_bench.sh
# lists its settings); a Release build of its own, without the window.
BENCH_BUILD ?= build-bench
bench:
	@bash scripts/install-deps.sh bench
	cmake -S . -B $(BENCH_BUILD) -DVELMORA_WITH_GUI=OFF -DVELMORA_WITH_TESTS=OFF -DVELMORA_WITH_BENCH=ON -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BENCH_BUILD) -j $(JOBS) --target velmora_bench bench_tree
	bash bench/run_bench.sh $(BENCH_BUILD)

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

# The engine, the run log and the path normalisers built for Windows with
# MinGW-w64 and their tests run under Wine (build-windows/).
test-windows:
	@bash scripts/install-deps.sh windows
	bash scripts/test-windows.sh

# Saves the window in its light and dark appearance as PNG files in $(BUILD).
screenshot: build
	QT_QPA_PLATFORM=offscreen $(BUILD)/velmora_screenshot $(BUILD)
