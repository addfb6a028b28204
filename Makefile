# make run   builds (Release) if needed and starts the utility in this terminal.
# make test  builds a normal and an AddressSanitizer+UBSan tree and runs every test in both.
# make bench builds the Release tree and runs the benchmarks (see bench/README.md).
# Extra program arguments: make run ARGS="E 0 615 4"

PACKAGES := g++ cmake make pkg-config libgtest-dev libgmock-dev libbenchmark-dev libncurses-dev libpng-dev tmux
# The tests look at the surface map in a real browser.
TEST_PACKAGES := chromium
# The benchmarks' baselines and measures: /usr/bin/time and badblocks.
BENCH_PACKAGES := time e2fsprogs
JOBS     ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS := $(if $(CI),-DQUARNEX_WERROR=ON,)

RELEASE := build/release
ASAN    := build/asan

.PHONY: run test bench deps test-deps bench-deps install-packages build build-asan clean

deps:
	@$(MAKE) --no-print-directory install-packages WANTED="$(PACKAGES)"

test-deps:
	@$(MAKE) --no-print-directory install-packages WANTED="$(TEST_PACKAGES)"

bench-deps:
	@$(MAKE) --no-print-directory install-packages WANTED="$(BENCH_PACKAGES)"

install-packages:
	@missing=""; for p in $(WANTED); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q "install ok installed" || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  if [ "$$(id -u)" = 0 ]; then \
	    echo "Installing:$$missing"; \
	    apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y $$missing || exit 1; \
	  else \
	    echo "Missing Debian packages. Run:"; echo "  sudo apt-get install -y$$missing"; exit 1; \
	  fi; \
	fi

$(RELEASE)/CMakeCache.txt: | deps
	cmake -S . -B $(RELEASE) -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS)

$(ASAN)/CMakeCache.txt: | deps
	cmake -S . -B $(ASAN) -DCMAKE_BUILD_TYPE=Debug -DQUARNEX_SANITIZE=ON $(CMAKE_FLAGS)

build: deps $(RELEASE)/CMakeCache.txt
	cmake --build $(RELEASE) -j $(JOBS)

build-asan: deps $(ASAN)/CMakeCache.txt
	cmake --build $(ASAN) -j $(JOBS)

run: build
	@$(RELEASE)/quarnex $(ARGS)

test: test-deps build build-asan
	cd $(RELEASE) && ctest --output-on-failure -j $(JOBS)
	cd $(ASAN) && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 ctest --output-on-failure -j $(JOBS)

bench: bench-deps build
	$(RELEASE)/bench/operations_bench
	$(RELEASE)/bench/wait_timeout_bench

clean:
	rm -rf build
