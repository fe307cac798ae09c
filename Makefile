# make run    build the program and run the show in this terminal
# make test   install what the tests need, build with warnings as errors, run every test
# make bench  build and run the benchmarks
# make install PREFIX=/usr/local

BUILD ?= build
PREFIX ?= /usr/local
CMAKE_FLAGS ?=

.PHONY: run test bench install build clean

build:
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS)
	cmake --build $(BUILD)

run:
	scripts/install-deps run
	cmake -S . -B $(BUILD) -G Ninja -DSPK_TESTS=OFF -DSPK_BENCH=OFF $(CMAKE_FLAGS)
	cmake --build $(BUILD) --target speakertest
	$(BUILD)/speakertest

test:
	scripts/install-deps test
	cmake -S . -B $(BUILD) -G Ninja -DSPK_WERROR=ON -DSPK_TESTS=ON -DSPK_BENCH=ON $(CMAKE_FLAGS)
	cmake --build $(BUILD)
	ctest --test-dir $(BUILD) --output-on-failure -j4
	scripts/sanitize-and-fuzz 20

bench:
	scripts/install-deps bench
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DSPK_TESTS=OFF -DSPK_BENCH=ON $(CMAKE_FLAGS)
	cmake --build $(BUILD)
	bench/run-all $(BUILD)

install:
	scripts/install-deps run
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_INSTALL_PREFIX=$(PREFIX) -DSPK_TESTS=OFF -DSPK_BENCH=OFF $(CMAKE_FLAGS)
	cmake --build $(BUILD)
	cmake --install $(BUILD)

clean:
	rm -rf $(BUILD)
