# make run   builds (Release) if needed and starts the utility in this terminal.
# make dos   builds the DOS program, build/dos/QUARNEX.COM (g++ -m16, nasm).
# make test  builds a normal (g++) and an AddressSanitizer+UBSan (clang) tree and runs every test in both.
# make bench builds the two programs and the benchmarks (Release) and runs them (see bench/README.md).
# make fuzz  builds the libFuzzer targets (clang, build/fuzz) and runs each for
#            FUZZ_SECONDS (default 600), FUZZ_JOBS (default 4) at a time;
#            make test runs each over its seed corpus once, in the sanitizer tree.
# make install installs the programs, manual pages, documents, QUARNEX.COM and
#            its boot floppy (PREFIX, DESTDIR). It, make deb and make package-check
#            build the two programs and the DOS program with its floppy; make run
#            builds only the two programs. None of them builds the tests.
# make dos-floppy builds build/dos/quarnex-floppy.img, a floppy that boots
#            QUARNEX.COM on a PC without DOS (see the README).
# make deb builds the Debian package in build/deb; make package-check checks
# the install, lintian's verdict and, as root, dpkg -i (packaging/check-package.sh).
# Each of them first installs the Debian packages it needs that are missing,
# all in one apt-get install before anything is built (as root; otherwise it
# prints the apt-get line to run and stops). make deps installs those of the
# two programs alone.
# Extra program arguments: make run ARGS="E 0 615 4"

PACKAGES := g++ cmake make pkg-config libgtest-dev libgmock-dev libbenchmark-dev libncurses-dev libpng-dev tmux
# The tests look at the surface map in a real browser, hold the run report's
# rename back with strace to send a signal in the middle of it, and run the
# DOS program under DOSBox and its boot floppy in QEMU.
TEST_PACKAGES := chromium strace dosbox qemu-system-x86
# The boot floppy: its boot sector and loader (nasm), its FAT file system
# (mtools), and the check of that file system (dosfstools, in the tests).
FLOPPY_PACKAGES := nasm mtools dosfstools
# Building and checking the Debian package.
PACKAGE_PACKAGES := dpkg-dev lintian man-db
# The benchmarks' baselines and measures: /usr/bin/time and badblocks.
BENCH_PACKAGES := time e2fsprogs
# The fuzz targets: clang and its fuzzer and sanitizer runtimes.
FUZZ_PACKAGES := clang libclang-rt-14-dev
# QUARNEX.COM: g++ -m16 needs the 32-bit headers; nasm for the start-up code.
DOS_PACKAGES := g++-multilib nasm
# The tests of the DOS program's own machine code run it in a CPU emulator
# (and assemble its start-up code).
DOS_TEST_PACKAGES := libunicorn-dev nasm
JOBS     ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS := $(if $(CI),-DQUARNEX_WERROR=ON,)
PREFIX   ?= /usr/local
DESTDIR  ?=

RELEASE := build/release
ASAN    := build/asan
FUZZ    := build/fuzz
DOS     := build/dos
FUZZ_SECONDS ?= 600
FUZZ_JOBS    ?= 4

.PHONY: run test bench fuzz deps packages \
        build programs build-asan build-fuzz dos dos-floppy install deb package-check clean

# The Debian packages each target needs, its own and those of what it
# builds or runs (check-package.sh runs make install and builds the package).
NEEDS_deps          := $(PACKAGES)
NEEDS_build         := $(PACKAGES)
NEEDS_programs      := $(PACKAGES)
NEEDS_run           := $(NEEDS_programs)
NEEDS_build-asan    := $(PACKAGES) $(FUZZ_PACKAGES)
NEEDS_build-fuzz    := $(PACKAGES) $(FUZZ_PACKAGES)
NEEDS_fuzz          := $(NEEDS_build-fuzz)
NEEDS_dos           := $(PACKAGES) $(DOS_PACKAGES)
NEEDS_dos-floppy    := $(NEEDS_dos) $(FLOPPY_PACKAGES)
NEEDS_install       := $(NEEDS_programs) $(NEEDS_dos-floppy)
NEEDS_deb           := $(NEEDS_install) $(PACKAGE_PACKAGES)
NEEDS_package-check := $(NEEDS_deb)
NEEDS_bench         := $(NEEDS_programs) $(NEEDS_dos) $(BENCH_PACKAGES) $(DOS_TEST_PACKAGES)
NEEDS_test          := $(NEEDS_build) $(NEEDS_build-asan) $(NEEDS_dos-floppy) $(NEEDS_package-check) \
                       $(TEST_PACKAGES) $(DOS_TEST_PACKAGES)

# Every package all the goals on the command line need is installed in one
# step, `packages`, which every rule that configures, compiles, assembles or
# links waits for (order-only), also under -j: installing a package while a
# tree compiles may replace the very headers the compiler is reading.
WANTED := $(sort $(foreach goal,$(or $(MAKECMDGOALS),deps),$(NEEDS_$(goal))))

deps: packages

packages:
ifeq ($(QUARNEX_PACKAGES_READY),)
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
endif

# The makes this one starts, its own recipes' and packaging/check-package.sh's
# make install, build only for goals whose packages this one has installed:
# they install nothing again.
export QUARNEX_PACKAGES_READY := 1

$(RELEASE)/CMakeCache.txt: | packages
	cmake -S . -B $(RELEASE) -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS)

# The sanitizer tree is built with clang (as the fuzz tree is): the same
# address, undefined-behaviour and leak checks and the standard library's
# bounds checks as with g++, whose optimised tree builds the programs, in
# little more than half the time g++ takes to instrument the test code.
$(ASAN)/CMakeCache.txt: | packages
	cmake -S . -B $(ASAN) -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ -DQUARNEX_SANITIZE=ON $(CMAKE_FLAGS)

build: $(RELEASE)/CMakeCache.txt | packages
	cmake --build $(RELEASE) -j $(JOBS)

# Only what the install and the package ship: the two programs.
programs: $(RELEASE)/CMakeCache.txt | packages
	cmake --build $(RELEASE) -j $(JOBS) --target quarnex quarnex-disk

build-asan: $(ASAN)/CMakeCache.txt | packages
	cmake --build $(ASAN) -j $(JOBS)

$(FUZZ)/CMakeCache.txt: | packages
	cmake -S . -B $(FUZZ) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ -DQUARNEX_FUZZ=ON

build-fuzz: $(FUZZ)/CMakeCache.txt | packages
	cmake --build $(FUZZ) -j $(JOBS)

$(DOS)/CMakeCache.txt: | packages
	cmake -S . -B $(DOS) -DQUARNEX_DOS=ON -DCMAKE_TOOLCHAIN_FILE=buildsys/toolchain.cmake $(CMAKE_FLAGS)

# build/dos/QUARNEX.COM, checked as it is made (see docs/architecture.md).
dos: $(DOS)/CMakeCache.txt | packages
	cmake --build $(DOS) -j $(JOBS)

run: programs
	@$(RELEASE)/quarnex $(ARGS)

# The bootable floppy: boot sector, loader and QUARNEX.COM on a 1.44 MB FAT12
# image (boot/make-floppy.sh).
DOS_FLOPPY := build/dos/quarnex-floppy.img

dos-floppy: $(DOS_FLOPPY)

$(DOS_FLOPPY): dos boot/boot.asm boot/loader.asm boot/make-floppy.sh | packages
	boot/make-floppy.sh build/dos/QUARNEX.COM $@

# The fuzz targets' seed corpora run in the sanitizer tree (Fuzz.*). The
# three builds run side by side: each one's configure step and last links
# leave the processors idle that another's compiles then use.
test: | packages
	@$(MAKE) --no-print-directory -j 3 build build-asan dos-floppy
	cd $(RELEASE) && ctest --output-on-failure -j $(JOBS)
	cd $(ASAN) && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 ctest --output-on-failure -j $(JOBS)
	cd $(DOS) && ctest --output-on-failure -j $(JOBS)
	packaging/check-package.sh $(RELEASE)

fuzz: build-fuzz
	fuzz/run_fuzzers.sh $(FUZZ) $(FUZZ_SECONDS) $(FUZZ_JOBS)

bench: programs dos | packages
	cmake --build $(RELEASE) -j $(JOBS) --target benchmarks
	$(RELEASE)/bench/operations_bench
	$(RELEASE)/bench/wait_timeout_bench
	$(RELEASE)/bench/realtime_bench
	$(RELEASE)/bench/key_script_bench
	$(RELEASE)/bench/dos_program_bench --com=$(DOS)/QUARNEX.COM

install: programs dos-floppy | packages
	DESTDIR="$(DESTDIR)" cmake --install $(RELEASE) --prefix "$(PREFIX)"

deb: programs dos-floppy | packages
	packaging/make-deb.sh $(RELEASE) build/deb

package-check: programs dos-floppy | packages
	packaging/check-package.sh $(RELEASE)

clean:
	rm -rf build
