# make run    build the program and run the show in this terminal
# make test   install what the tests need, build with warnings as errors, run every test
# make bench  build and run the benchmarks
# make install PREFIX=/usr/local   speakertest, speakertest-sim and their manual pages
# make package  a Debian package of the same: build/package/speakertest_VERSION_ARCH.deb
# make web    build the show as a web page: build-web/ index.html, index.js, index.wasm
#             (the build itself in build-web/obj)
# make serve  build it and serve it at http://127.0.0.1:8000/

# Each command has a build directory of its own under $(BUILD), so no cached setting of
# one (build type, warnings as errors, options) reaches another.
BUILD ?= build
PREFIX ?= /usr/local
CMAKE_FLAGS ?=
RUN_DIR = $(BUILD)/run
TEST_DIR = $(BUILD)/test
BENCH_DIR = $(BUILD)/bench
PACKAGE_DIR = $(BUILD)/package
WEB_BUILD ?= build-web
# Debian's emscripten runs its optimiser under node, which must find Debian's modules.
WEB_ENV = NODE_PATH=/usr/share/nodejs

.PHONY: run test bench install package build clean web web-build serve

build:
	cmake -S . -B $(RUN_DIR) -G Ninja -DSPK_TESTS=OFF -DSPK_BENCH=OFF $(CMAKE_FLAGS)
	cmake --build $(RUN_DIR)

run:
	scripts/install-deps run
	cmake -S . -B $(RUN_DIR) -G Ninja -DSPK_TESTS=OFF -DSPK_BENCH=OFF $(CMAKE_FLAGS)
	cmake --build $(RUN_DIR) --target speakertest
	$(RUN_DIR)/speakertest

test:
	scripts/install-deps test
	if command -v emcmake >/dev/null 2>&1; then $(MAKE) --no-print-directory web-build; fi
	cmake -S . -B $(TEST_DIR) -G Ninja -DSPK_WERROR=ON -DSPK_TESTS=ON -DSPK_BENCH=ON -DSPK_WEB_PAGE=$(abspath $(WEB_BUILD)) $(CMAKE_FLAGS)
	cmake --build $(TEST_DIR)
	ctest --test-dir $(TEST_DIR) --output-on-failure -j4
	scripts/sanitize-and-fuzz 20 $(BUILD)
	@echo "thread sanitizer: the real show with a stop, a resize and SIGTERM"
	scripts/thread-sanitizer-show $(BUILD)

bench:
	scripts/install-deps bench
	cmake -S . -B $(BENCH_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DSPK_TESTS=OFF -DSPK_BENCH=ON $(CMAKE_FLAGS)
	cmake --build $(BENCH_DIR)
	bench/run-all $(BENCH_DIR)

install:
	scripts/install-deps run
	cmake -S . -B $(RUN_DIR) -G Ninja -DCMAKE_INSTALL_PREFIX=$(PREFIX) -DSPK_TESTS=OFF -DSPK_BENCH=OFF $(CMAKE_FLAGS)
	cmake --build $(RUN_DIR)
	cmake --install $(RUN_DIR)

package:
	scripts/install-deps package
	cmake -S . -B $(PACKAGE_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DSPK_TESTS=OFF -DSPK_BENCH=OFF $(CMAKE_FLAGS)
	cmake --build $(PACKAGE_DIR)
	cd $(PACKAGE_DIR) && cpack
	@ls $(PACKAGE_DIR)/*.deb

web:
	scripts/install-deps web
	$(MAKE) --no-print-directory web-build

web-build:
	$(WEB_ENV) emcmake cmake -S . -B $(WEB_BUILD)/obj -G Ninja -DCMAKE_BUILD_TYPE=Release -DSPK_WERROR=ON \
	  -DSPK_WEB_OUT=$(abspath $(WEB_BUILD))
	$(WEB_ENV) cmake --build $(WEB_BUILD)/obj

serve: web
	@echo "speakertest: http://127.0.0.1:8000/"
	python3 -m http.server --directory $(WEB_BUILD) --bind 127.0.0.1 8000

clean:
	rm -rf $(BUILD) $(WEB_BUILD)
