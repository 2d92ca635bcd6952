# The two commands of the README: `make run` and `make test`.
JOBS ?= $(shell nproc)
MAKEFLAGS += --no-print-directory
SCENE ?= scenes/demo.json
SNAPSHOT ?= build/snapshot.png
# `make run` starts from an empty data folder of its own every time; DATA=DIR keeps the counters,
# sessions and unsent events in DIR from run to run (DATA=~/.local/share/tether is the one
# `tether run` uses by default).
DATA ?=
RUN_DATA := $(if $(DATA),$(DATA),build/run-data)

.PHONY: all deps-run deps-test configure build-run build run test test-release test-asan test-tsan bench tsan fuzz format format-check clean

all: build

deps-run:
	@scripts/install-deps.sh run

deps-test:
	@scripts/install-deps.sh test

configure:
	@cmake --preset release >/dev/null

# Only the tether program and the libraries it links.
build-run: deps-run configure
	@cmake --build --preset release -j $(JOBS) --target tether

# Everything: the program, tests, benchmarks.
build: deps-test configure
	@cmake --build --preset release -j $(JOBS)

run: build-run
	@$(if $(DATA),,rm -rf $(RUN_DATA))
	build/release/apps/tether/tether run --scene $(SCENE) --snapshot $(SNAPSHOT) --data $(RUN_DATA)

# The threaded tests also run under ThreadSanitizer, so a data race in a worker fails here.
test: test-release test-asan test-tsan

test-release: build
	ctest --preset release -j $(JOBS)

# Warnings are errors here (the asan preset), as in CI.
test-asan: deps-test
	@cmake --preset asan >/dev/null
	@cmake --build --preset asan -j $(JOBS)
	ctest --preset asan -j $(JOBS)

tsan: test-tsan

test-tsan: deps-test
	@cmake --preset tsan >/dev/null
	@cmake --build --preset tsan -j $(JOBS)
	ctest --test-dir build/tsan -j $(JOBS) -L threaded --output-on-failure

bench: build
	@for b in build/release/bench/bench_*; do [ -x "$$b" ] && "$$b" --benchmark_min_time=0.2; done

# The libFuzzer programs, each run on its seeds for FUZZ_SECONDS (clang, installed with the test set).
FUZZ_SECONDS ?= 5
fuzz: deps-test
	@scripts/fuzz.sh $(FUZZ_SECONDS)

FORMAT_DIRS := src apps tests bench tools fuzz

format:
	@scripts/install-deps.sh format
	@find $(FORMAT_DIRS) \( -name '*.h' -o -name '*.cpp' \) -print0 | xargs -0 clang-format -i

# Fails on any difference from .clang-format, naming each place; changes nothing.
format-check:
	@scripts/install-deps.sh format
	@find $(FORMAT_DIRS) \( -name '*.h' -o -name '*.cpp' \) -print0 | xargs -0 clang-format --dry-run -Werror

clean:
	rm -rf build
