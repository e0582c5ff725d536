# The two entry points of the README: `make run` and `make test`.
#
# Three build trees:
#   build/release  Release (g++): libraries, tool, every test program, benchmarks (`make run`
#                  builds only the libraries and the tool)
#   build/asan     ASan + UBSan (clang): the same plus the libFuzzer targets, whose
#                  committed corpora are replayed once each as tests (label "fuzz"), and
#                  which then run a few seconds each on fresh seeds (test-fuzz)
#   build/tsan     TSan (g++): the libraries and the threads test programs only
# `make test` runs every stage it can, even after one fails (make -k: a stage waits only for the ones
# it needs), then prints each stage's time and result, how many compiles the compile cache answered,
# and the total (scripts/stage.sh); it exits non-zero when any stage failed or could not run.
# JOBS=N runs N compiles and N tests at a time (all processors when unset).
JOBS ?= $(shell nproc)
# The compile cache (ccache) hashes the paths below this tree relative to it and leaves the working
# folder out, so a clone anywhere finds what another clone compiled (a base_dir of the machine's own
# covers only the folders below it). Set for the builds made here rather than in the compiler launcher:
# a new launcher re-runs every compile of a tree built before, where a precompiled header remade beside
# its previous self no longer matches the cache, nor then does anything compiled with it.
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := 1
# ccache's own default keeps 5 GB, less than the three trees' objects and precompiled headers: a warm run
# would find part of its compiles evicted by its own previous run. Kept at 20 GB unless set.
export CCACHE_MAXSIZE ?= 20G
SAMPLE ?= tests/data/movies/sample.mov
# A '2vuy' movie, drawn by the 4:2:2 transfer codec.
YUV_SAMPLE ?= tests/data/yuv/testsrc2_2vuy.mov
STAGE := scripts/stage.sh

# The sanitizer trees: optimised a little, line tables only (enough for stack traces). In
# the ASan tree the test programs are not optimised at all (as in Release), which halves their
# compile; the TSan tree keeps them at -O1, where the sanitizer's checks of their own code cost less.
SAN_GCC := -DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG" \
           "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG"
SAN_CLANG := -DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -gline-tables-only -DNDEBUG" \
             "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -gline-tables-only -DNDEBUG"
# Tests named ReleaseOnly... (over large generated streams, where the sanitizers add minutes and
# find nothing the small fixtures do not) run in the Release tree only.
RELEASE_ONLY := [.]ReleaseOnly
ASAN_ENV := ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
TSAN_ENV := TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=$(CURDIR)/scripts/tsan.supp

.PHONY: all deps check-includes check-generated release tool asan tsan fuzz run test test-stages test-release \
        test-asan test-tsan clean format

all: release

deps:
	@$(STAGE) "set-up" scripts/setup-deps.sh

check-includes:
	@$(STAGE) "check includes" python3 scripts/check_includes.py

# The interface headers must be what their tables give (scripts/gen_interfaces.py).
check-generated:
	@$(STAGE) "check generated headers" python3 scripts/gen_interfaces.py --check
	@$(STAGE) "check the class library movie" python3 scripts/gen_flash_library.py --check

# The trees made here treat every warning as an error, so none comes back unseen.
build/release/build.ninja:
	@$(STAGE) "release: configure" cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DVISTREL_WERROR=ON
build/asan/build.ninja:
	@$(STAGE) "asan: configure" env CC=clang CXX=clang++ cmake -S . -B build/asan -G Ninja $(SAN_CLANG) \
	    -DVISTREL_SANITIZE=address -DVISTREL_BUILD_FUZZ=ON -DVISTREL_BUILD_BENCH=OFF -DVISTREL_TEST_OPTIMIZE=-O0 \
	    -DVISTREL_TEST_BATCH=8 -DVISTREL_WERROR=ON
build/tsan/build.ninja:
	@$(STAGE) "tsan: configure" cmake -S . -B build/tsan -G Ninja $(SAN_GCC) \
	    -DVISTREL_SANITIZE=thread -DVISTREL_THREADS_TESTS_ONLY=ON -DVISTREL_BUILD_BENCH=OFF -DVISTREL_TEST_OPTIMIZE=-O1 \
	    -DVISTREL_WERROR=ON

release: deps build/release/build.ninja
	@$(STAGE) "release: build" cmake --build build/release -j $(JOBS)
# The libraries and the tool alone: what `make run` needs (the tests and benchmarks are `make test`'s).
tool: deps build/release/build.ninja
	@$(STAGE) "release: tool" cmake --build build/release -j $(JOBS) --target vistrel_tool
asan: deps build/asan/build.ninja
	@$(STAGE) "asan: build" cmake --build build/asan -j $(JOBS)
tsan: deps build/tsan/build.ninja
	@$(STAGE) "tsan: build" cmake --build build/tsan -j $(JOBS)
# The fuzz targets are built in the ASan tree: build/asan/fuzz/NAME_fuzz.
fuzz: asan

run: tool
	build/release/tools/vistrel version
	build/release/tools/vistrel components
	build/release/tools/vistrel probe $(SAMPLE)
	build/release/tools/vistrel samples $(SAMPLE) > build/release/samples.tsv
	head -n 12 build/release/samples.tsv
	build/release/tools/vistrel decode $(YUV_SAMPLE) --framemd5

# A fresh tree is given the committed record of its longest tests (tests/costs/), so that CTest starts
# them first rather than last (scripts/ctest_costs.py); a tree's own record replaces it after a run.
COSTS := python3 scripts/ctest_costs.py seed
test-release: release
	@$(COSTS) build/release tests/costs/release.txt
	@$(STAGE) "release: ctest" ctest --test-dir build/release --output-on-failure -j $(JOBS)
test-asan: asan
	@$(COSTS) build/asan tests/costs/asan.txt
	@$(STAGE) "asan: ctest" env $(ASAN_ENV) ctest --test-dir build/asan --output-on-failure -j $(JOBS) -E '$(RELEASE_ONLY)'
test-tsan: tsan
	@$(COSTS) build/tsan tests/costs/tsan.txt
	@$(STAGE) "tsan: ctest" env $(TSAN_ENV) ctest --test-dir build/tsan --output-on-failure -j $(JOBS) -L threads
# Every fuzz target for a few seconds on a fresh seed, JOBS at a time, beside the replay of its
# corpus in the ASan ctest stage: a harness that fails at once is seen when it lands.
FUZZ_SECONDS ?= 5
test-fuzz: asan
	@$(STAGE) "asan: fuzz briefly" scripts/fuzz_smoke.sh build/asan/fuzz $(FUZZ_SECONDS) $(JOBS)

test-stages: deps check-includes check-generated test-release test-asan test-fuzz test-tsan

# The stages of test-stages, as scripts/stage.sh names them (the configure stages run only for a new tree).
TEST_STAGES := "set-up" "check includes" "check generated headers" "release: build" "release: ctest" \
               "asan: build" "asan: ctest" "asan: fuzz briefly" "tsan: build" "tsan: ctest"
# Each compile's cache record, counted per stage and in all by scripts/stage.sh.
CCACHE_LOG := $(CURDIR)/build/ccache-stats.log

# The stage times and results are printed whether the run passes or not.
test:
	@CCACHE_STATSLOG=$(CCACHE_LOG) $(STAGE) reset
	@CCACHE_STATSLOG=$(CCACHE_LOG) $(MAKE) -k --no-print-directory test-stages; rc=$$?; \
	    CCACHE_STATSLOG=$(CCACHE_LOG) $(STAGE) report $(TEST_STAGES) || rc=1; exit $$rc

format:
	git ls-files -- '*.cpp' '*.h' | xargs clang-format -i

clean:
	rm -rf build
