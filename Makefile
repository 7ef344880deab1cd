# The README's two commands: `make run` and `make test`.
.PHONY: run test build build-release deps unit e2e bench demo clean test-windows fuzz tsan package

deps:
	bash scripts/install-deps

build: deps
	cmake --preset debug
	cmake --build --preset debug

build-release: deps
	cmake --preset release
	cmake --build --preset release

run: build-release
	bash scripts/run-program

unit: build
	ctest --preset debug

e2e: build
	@if [ -d tests/e2e ] && ls tests/e2e/*.test.js >/dev/null 2>&1; then \
		cd tests/e2e && node --test --test-concurrency=1 ./*.test.js; \
	fi

test: unit e2e

# The Windows program, cross-built with mingw-w64 and tested under Wine; then its portable
# zip, unpacked into a fresh Wine prefix, must start and answer.
test-windows: deps
	bash scripts/test-windows
	bash scripts/package-windows
	bash scripts/test-windows-package

# Fuzzing with libFuzzer (clang): each target for FUZZ_SECONDS (default 60) on fuzz/corpus/.
fuzz: deps
	cmake --preset fuzz
	cmake --build --preset fuzz
	bash fuzz/run

# The threaded tests (image pool, scan pool, call channel, image server) under ThreadSanitizer.
tsan: deps
	cmake --preset tsan
	cmake --build --preset tsan
	bash scripts/run-tsan

# dist/: the Windows program as a portable zip and a per-user installer.
package: deps
	bash scripts/package-windows

demo: build-release
	bash scripts/demo

bench: build-release
	bash bench/run

clean:
	rm -rf build
