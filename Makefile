# Tovra build entry points. `make test` is what a developer runs; `make check` is the full gate.
JOBS        ?= $(shell nproc)
BUILD       ?= build
FUZZ_SECONDS ?= 20
CMAKE_FLAGS ?=

.PHONY: all deps build build-demo test configure-asan asan tsan fuzz check format-check bench format tidy clean updateserver-demo run run-hub seed-run-root

all: build

deps:
	@scripts/install-deps.sh

build: deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)

# ctest closes with its verdict: no timing table per label after it.
CTEST = ctest --output-on-failure --no-label-summary -j $(JOBS)

test: build
	$(CTEST) --test-dir $(BUILD)

# One clang build with AddressSanitizer and UndefinedBehaviorSanitizer runs
# every test; the libFuzzer targets are built in it too, over the same
# libraries, which carry the fuzzer's coverage.
SANITIZER_CMAKE = CC=clang CXX=clang++ cmake -G Ninja -DCMAKE_BUILD_TYPE=Debug
configure-asan: deps
	$(SANITIZER_CMAKE) -S . -B build-asan -DTOVRA_SANITIZE=address -DTOVRA_FUZZ=ON

asan: configure-asan
	cmake --build build-asan -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  $(CTEST) --test-dir build-asan

# The concurrency tests (label tsan) built with ThreadSanitizer: only their
# programs and what they run are built.
tsan: deps
	$(SANITIZER_CMAKE) -S . -B build-tsan -DTOVRA_SANITIZE=thread
	cmake --build build-tsan -j $(JOBS) --target tovra_test_programs
	TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 $(CTEST) --test-dir build-tsan -L tsan

# Each libFuzzer target runs for FUZZ_SECONDS from a copy of its seed corpus,
# as many at once as there are cores.
fuzz: configure-asan
	cmake --build build-asan -j $(JOBS) --target tovra_fuzz_targets
	@scripts/run-fuzzers.sh build-asan/bin $(FUZZ_SECONDS) $(JOBS)

# The gate: the layout of every source, every test under AddressSanitizer and
# UndefinedBehaviorSanitizer, the concurrency tests under ThreadSanitizer, and every fuzz target.
check: format-check asan tsan fuzz

bench: build
	@for b in $(BUILD)/bin/*_bench; do [ -x "$$b" ] && "$$b" || exit 1; done

# Lays out every C and C++ source of the tree by .clang-format.
format: deps
	git ls-files -z '*.h' '*.c' '*.cpp' | xargs -0 -r clang-format -i

# Fails, naming the files, when `make format` would change a source.
format-check: deps
	git ls-files -z '*.h' '*.c' '*.cpp' | xargs -0 -r clang-format --dry-run --Werror

# Warns of long or complex functions (.clang-tidy) in the sources of the build's compile database.
tidy: build
	run-clang-tidy -p $(BUILD) -quiet -j $(JOBS) '^$(CURDIR)/(App|platform|reporter|testing|tools|updateserver|installer|webconfig)/'

# The update server packed with its demonstration files, ready to run.
updateserver-demo: build
	cmake --build $(BUILD) --target kilnor_demo
	@echo "Packed $(BUILD)/bin/kilnor-demo; try: $(BUILD)/bin/kilnor-demo ftpport=2121 httpport=8080"

# The demonstration hub in simulation: a fresh data root under the build tree, the hub with its
# default configuration and a driver that rings a line every 30 s (`run`), or the hub alone
# (`run-hub`). Ctrl-C ends it.
RUN_ROOT ?= $(CURDIR)/$(BUILD)/run-root
# The demonstration builds only the programs it runs; `make test` builds the rest.
DEMO_PROGRAMS = corvane regtool simnet apcli
build-demo: deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS) --target $(DEMO_PROGRAMS)

seed-run-root: build-demo
	@tools/corvane/demo/seed-root.sh $(RUN_ROOT) $(BUILD)/bin/regtool

# HUB_OPTIONS: more corvane options (`make run HUB_OPTIONS=--maintenance-console`).
HUB_OPTIONS ?=
run: seed-run-root
	@HUB_OPTIONS="$(HUB_OPTIONS)" tools/corvane/demo/run-demo.sh $(BUILD)/bin $(RUN_ROOT)

run-hub: seed-run-root
	@HUB_OPTIONS="$(HUB_OPTIONS)" tools/corvane/demo/run-demo.sh $(BUILD)/bin $(RUN_ROOT) --hub-only

clean:
	rm -rf build build-asan build-tsan
