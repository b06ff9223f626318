# Quorvel: `make demo` (the sample upgrade) and `make test` (every test).
# Three builds from one tree: build/win64 (tested under Wine), build/win32
# (compile only) and build/native (core, builder and their tests); and the
# fuzz targets in build/fuzz (clang, fuzz/CMakeLists.txt).

BUILD   ?= build
JOBS    ?= $(shell nproc)
CMAKE   := cmake -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
CTEST   := ctest --output-on-failure -j $(JOBS)

PREFIX  ?= /usr/local

# make fuzz: each fuzz target runs this many seconds; make test runs each
# for a few seconds. A finding fails the run and is kept, with the target's
# log, in build/fuzz/runs/TARGET/ (smoke/TARGET/ for make test).
FUZZ_SECONDS ?= 60

.PHONY: all deps build configure win64 win32 native fuzz-build fuzz test test-native test-win64 test-fuzz demo bench-check \
	builder-deps builder install deb deb-check dist dist-check clean

all: build

deps:
	scripts/install-deps

$(BUILD)/win64/build.ninja:
	$(CMAKE) -S . -B $(BUILD)/win64 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
$(BUILD)/win32/build.ninja:
	$(CMAKE) -S . -B $(BUILD)/win32 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-i686.cmake -DQRV_TESTS=OFF
$(BUILD)/native/build.ninja:
	$(CMAKE) -S . -B $(BUILD)/native
$(BUILD)/fuzz/build.ninja:
	CC=clang CXX=clang++ cmake -G Ninja -S fuzz -B $(BUILD)/fuzz -DQRV_BUILDER=$(abspath $(BUILD))/native/qrvbuild

configure: $(BUILD)/win64/build.ninja $(BUILD)/win32/build.ninja $(BUILD)/native/build.ninja

win64: deps $(BUILD)/win64/build.ninja
	cmake --build $(BUILD)/win64 -j $(JOBS)
win32: deps $(BUILD)/win32/build.ninja
	cmake --build $(BUILD)/win32 -j $(JOBS)
native: deps $(BUILD)/native/build.ninja
	cmake --build $(BUILD)/native -j $(JOBS)

# win32 first: the win64 tree's qrvbuild.exe carries its stub.
build: win32 win64 native

# The seed packages are made by the native qrvbuild.
fuzz-build: native $(BUILD)/fuzz/build.ninja
	cmake --build $(BUILD)/fuzz -j $(JOBS)
fuzz: fuzz-build
	fuzz/run $(BUILD)/fuzz $(FUZZ_SECONDS)

test-native: native
	cd $(BUILD)/native && $(CTEST)
# The Wine servers of the test prefixes are ours: end them after the run.
test-win64: win64
	cd $(BUILD)/win64 && $(CTEST); status=$$?; \
	$(CURDIR)/tests/tools/end-wine-servers .; exit $$status

test-fuzz: fuzz-build
	cd $(BUILD)/fuzz && $(CTEST)

test: build
	$(MAKE) --no-print-directory test-native test-win64 test-fuzz

# The benchmark on its smallest pair, so that it keeps running (CI); the
# whole of it is bench/run.
bench-check: build
	nice bench/run --levels default --pairs 7za

# make demo DEMO=in-use shows the path of a file in use.
demo: build
	scripts/demo $(BUILD) $(DEMO)

# make install and make deb build the builder and its stubs only, in trees
# of their own without tests (no Wine or X server needed): build/release/.
RELEASE := $(BUILD)/release
RELEASE_CMAKE := $(CMAKE) -DQRV_TESTS=OFF

builder-deps:
	scripts/install-deps builder

$(RELEASE)/win64/build.ninja:
	$(RELEASE_CMAKE) -S . -B $(RELEASE)/win64 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
$(RELEASE)/win32/build.ninja:
	$(RELEASE_CMAKE) -S . -B $(RELEASE)/win32 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-i686.cmake
$(RELEASE)/native/build.ninja:
	$(RELEASE_CMAKE) -S . -B $(RELEASE)/native

# The stubs first: qrvbuild carries the ones beside its tree.
builder: builder-deps $(RELEASE)/win64/build.ninja $(RELEASE)/win32/build.ninja $(RELEASE)/native/build.ninja
	cmake --build $(RELEASE)/win64 -j $(JOBS) --target qrvstub
	cmake --build $(RELEASE)/win32 -j $(JOBS) --target qrvstub
	cmake --build $(RELEASE)/native -j $(JOBS) --target qrvbuild qrv_man_page

# The builder (stripped, carrying both stubs), the stubs, its manual page
# and copyright notice under PREFIX: bin/qrvbuild, share/qrvbuild/,
# share/man/man1/qrvbuild.1.gz, share/doc/qrvbuild/copyright.
install: builder
	cmake --install $(RELEASE)/native --prefix $(PREFIX) --strip

# The same as a Debian package: $(RELEASE)/native/qrvbuild_*.deb.
deb: builder
	rm -f $(RELEASE)/native/qrvbuild_*.deb
	cd $(RELEASE)/native && cpack
# ... which lintian must pass without errors (.ci/run).
deb-check: deb
	lintian --fail-on error --info $(RELEASE)/native/qrvbuild_*.deb

# The builder for Windows (qrvbuild.exe with both stubs, the stubs, the
# README and the manual's text) as $(BUILD)/dist/quorvel-VERSION-win64.zip.
dist: builder
	cmake --build $(RELEASE)/win64 -j $(JOBS) --target qrvbuild
	scripts/make-dist $(RELEASE) $(BUILD)/dist
# ... which must hold what it should, the same bytes each time (.ci/run).
dist-check: dist
	scripts/check-dist $(RELEASE) $(BUILD)/dist

clean:
	rm -rf $(BUILD)
