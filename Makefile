# SPDX-License-Identifier: GPL-3.0-or-later
# Orvatune: `make run` builds and starts the program, `make test` builds and runs every test.
# Both first install whatever Debian/Ubuntu packages are missing (scripts/setup.sh).

JOBS      ?= $(shell nproc)
BUILD     ?= build
CMAKE_GEN := -G Ninja
FUZZ_SECONDS ?= 60
PLAYLIST_FUZZ_SECONDS ?= 30
TAG_FUZZ_SECONDS ?= 30

.PHONY: all setup configure build run test test-unit test-asan test-tsan test-fuzz install deb clean

all: build

setup:
	@bash scripts/setup.sh

configure: setup
	@cmake -S . -B $(BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

run: configure
	@cmake --build $(BUILD) -j $(JOBS) --target orvatune
	@$(BUILD)/orvatune

# The whole suite: unit, widget and end-to-end tests, each in a session of its own
# (tests/support/own_session.sh); then the suite again under
# AddressSanitizer+UndefinedBehaviorSanitizer, the device tests under ThreadSanitizer,
# and bounded fuzzing runs of the decoders, the playlist reader and the tag reader.
test: test-unit test-asan test-tsan test-fuzz
	@echo "All test stages passed."

# Run from a terminal of a stand-in for a listener's desktop (its own session bus
# with a PulseAudio server on it, PipeWire, an X display, a home): the suite must
# pass there and reach none of it (tests/support/listener_desktop.py).
test-unit: build
	@cd $(BUILD) && python3 $(CURDIR)/tests/support/listener_desktop.py --artefacts artefacts/listener-desktop -- \
	  ctest --output-on-failure -j $(JOBS) --timeout 300

test-asan: setup
	@cmake -S . -B $(BUILD)-asan $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DORVATUNE_SANITIZE=address,undefined \
	  -DORVATUNE_BENCH=OFF -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
	@cmake --build $(BUILD)-asan -j $(JOBS)
	@cd $(BUILD)-asan && ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --output-on-failure -j $(JOBS) --timeout 600 -LE 'e2e|package'

test-tsan: setup
	@cmake -S . -B $(BUILD)-tsan $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DORVATUNE_SANITIZE=thread \
	  -DORVATUNE_BENCH=OFF -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
	@cmake --build $(BUILD)-tsan -j $(JOBS) --target orvatune_device_tests
	@cd $(BUILD)-tsan && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
	  ctest --output-on-failure -j $(JOBS) --timeout 600 -L device

test-fuzz: setup
	@cmake -S . -B $(BUILD)-fuzz $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVATUNE_FUZZ=ON \
	  -DORVATUNE_TESTS=OFF -DORVATUNE_BENCH=OFF -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
	@cmake --build $(BUILD)-fuzz -j $(JOBS) --target fuzz_decoder fuzz_playlist fuzz_tags
	@# Each fuzzer takes one core and a work folder of its own: the decoder's beside
	@# the playlist reader's and then the tag reader's, and the stage fails if either fails.
	@bash fuzz/run.sh $(BUILD)-fuzz $(FUZZ_SECONDS) & decoder=$$!; \
	  { bash fuzz/run_playlist.sh $(BUILD)-fuzz $(PLAYLIST_FUZZ_SECONDS) && \
	    bash fuzz/run_tags.sh $(BUILD)-fuzz $(TAG_FUZZ_SECONDS); }; others=$$?; \
	  wait $$decoder && exit $$others

install: build
	@cmake --install $(BUILD)

# The Debian package, $(BUILD)/package/orvatune_<version>_<arch>.deb (CPack),
# built from what it holds alone.
deb: configure
	@cmake --build $(BUILD) -j $(JOBS) --target orvatune_packaged
	@cd $(BUILD) && cpack -G DEB

clean:
	@rm -rf $(BUILD) $(BUILD)-asan $(BUILD)-tsan $(BUILD)-fuzz
