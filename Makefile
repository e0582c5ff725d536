# The two entry points of the README: `make run` and `make test`.
JOBS ?= $(shell nproc)
SAMPLE ?= tests/data/movies/sample.mov

.PHONY: check-includes all deps release asan tsan fuzz run test test-release test-asan test-tsan clean format

all: release

deps:
	@scripts/setup-deps.sh

build/release/build.ninja:
	cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release
build/asan/build.ninja:
	cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVISTREL_SANITIZE=address -DVISTREL_BUILD_BENCH=OFF
build/tsan/build.ninja:
	cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVISTREL_SANITIZE=thread -DVISTREL_BUILD_BENCH=OFF
build/fuzz/build.ninja:
	CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVISTREL_SANITIZE=address -DVISTREL_BUILD_FUZZ=ON -DVISTREL_BUILD_TESTS=OFF -DVISTREL_BUILD_BENCH=OFF

release: deps build/release/build.ninja
	cmake --build build/release -j $(JOBS)
asan: deps build/asan/build.ninja
	cmake --build build/asan -j $(JOBS)
tsan: deps build/tsan/build.ninja
	cmake --build build/tsan -j $(JOBS)
fuzz: deps build/fuzz/build.ninja
	cmake --build build/fuzz -j $(JOBS)

run: release
	build/release/tools/vistrel version
	build/release/tools/vistrel components
	build/release/tools/vistrel probe $(SAMPLE)
	build/release/tools/vistrel samples $(SAMPLE) > build/release/samples.tsv
	head -n 12 build/release/samples.tsv

test-release: release
	cd build/release && ctest --output-on-failure -j $(JOBS)
test-asan: asan
	cd build/asan && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 ctest --output-on-failure -j $(JOBS)
test-tsan: tsan
	cd build/tsan && TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 ctest --output-on-failure -j $(JOBS) -L threads

check-includes:
	python3 scripts/check_includes.py

test: check-includes fuzz test-release test-asan test-tsan

format:
	find host common tools tests bench fuzz bundle media datahandlers -name '*.cpp' -o -name '*.h' 2>/dev/null | xargs clang-format -i

clean:
	rm -rf build
