# Set-up and entry points. `make run` and `make test` install what is missing
# on a fresh Debian machine, build, and then run the example or the tests.

BUILD_DIR ?= build
SANITIZE_DIR ?= build-sanitize
THREAD_SANITIZE_DIR ?= build-threads
JOBS ?= $(shell nproc)
APT_PACKAGES := g++ cmake make pkg-config libgtest-dev libgmock-dev \
                libbenchmark-dev libopenblas-dev libfftw3-dev libnlopt-dev libexpat1-dev \
                clang libclang-rt-14-dev python3 chromium

.PHONY: deps configure build run test test-sanitize test-threads bench clean

deps:
	@missing=""; for p in $(APT_PACKAGES); do \
	  dpkg -s $$p >/dev/null 2>&1 || missing="$$missing $$p"; done; \
	if [ -n "$$missing" ]; then \
	  echo "installing:$$missing"; \
	  SUDO=$$( [ "$$(id -u)" = 0 ] || echo sudo ); \
	  $$SUDO apt-get update -qq && \
	  DEBIAN_FRONTEND=noninteractive $$SUDO apt-get install -y -qq $$missing; \
	fi

configure: deps
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=Release

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

# Runs the example; the listing and the log show how far the step gets. A
# step that ends with a warning or an error still counts as a run (tolma
# exits 0, 1 or 2 for those); tolma failing to run at all (3 and above, or a
# crash) fails the target. It builds only what it runs: the module and tolma.
run: configure
	cmake --build $(BUILD_DIR) --target tolma -j $(JOBS)
	@$(BUILD_DIR)/runtime/tolma examples/lung.tolma; status=$$?; \
	echo "tolma exited with status $$status"; [ $$status -le 2 ]

test: build
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS)
	$(MAKE) test-sanitize
	$(MAKE) test-threads

# The sanitizer run also catches a read of a stack frame that has returned
# (the step's state outliving the driver's frame, say).
SANITIZE_ASAN_OPTIONS := detect_stack_use_after_return=1
# The failure-injection loop fails every host call and allocation in the
# optimised run; under the sanitizers, which run it many times slower, it
# fails every K-th of them.
SANITIZE_FAILURE_STRIDE ?= 9

test-sanitize: deps
	cmake -S . -B $(SANITIZE_DIR) -DCMAKE_BUILD_TYPE=Debug -DTOLMA_SANITIZE=ON -DTOLMA_BENCHMARKS=OFF
	cmake --build $(SANITIZE_DIR) -j $(JOBS)
	ASAN_OPTIONS=$(SANITIZE_ASAN_OPTIONS) TOLMA_FAILURE_INJECTION_STRIDE=$(SANITIZE_FAILURE_STRIDE) \
	  ctest --test-dir $(SANITIZE_DIR) --output-on-failure -j $(JOBS)

# The race checker's tree builds and runs the tests that start threads (the
# suites each test executable names THREADED, built from the sources that
# hold them, and the end-to-end programs named threads_*, through its own
# tolma); a race it reports fails the test.
test-threads: deps
	cmake -S . -B $(THREAD_SANITIZE_DIR) -DCMAKE_BUILD_TYPE=Debug -DTOLMA_THREAD_SANITIZE=ON
	cmake --build $(THREAD_SANITIZE_DIR) -j $(JOBS)
	ctest --test-dir $(THREAD_SANITIZE_DIR) --output-on-failure -j $(JOBS)

bench: build
	@for b in $(BUILD_DIR)/bench/bench_*; do [ -x "$$b" ] && "$$b"; done

clean:
	rm -rf $(BUILD_DIR) $(SANITIZE_DIR) $(THREAD_SANITIZE_DIR)
