# Two commands do all set-up on a fresh Debian 12 machine:
#   make run   installs what is missing, builds, opens the desktop studio (or, without a
#              display, serves the browser build on 127.0.0.1)
#   make test  installs what is missing, builds, runs every test
.PHONY: deps web host build run test bench clean

deps:
	./scripts/install-deps.sh

web: deps
	npx tsc --noEmit -p tsconfig.json
	npx vite build

# The host embeds the front-end build (dist/), so the front end comes first. CMake's cache
# names the folder it was made in: a build/ copied or moved along with its tree is
# configured afresh.
host: web
	@fresh=; if [ -f build/CMakeCache.txt ] && ! grep -qxF 'CMAKE_CACHEFILE_DIR:INTERNAL=$(CURDIR)/build' build/CMakeCache.txt; then \
	  echo "build/ was configured in another folder: configuring it afresh"; fresh=--fresh; fi; \
	set -x; cmake $$fresh -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build build

build: web host

run: build
	@if [ -n "$$DISPLAY$$WAYLAND_DISPLAY" ]; then \
	  echo "Opening Pelmox Studio"; \
	  ./build/src/pelmox; \
	else \
	  echo "No display: Pelmox Studio is served at http://127.0.0.1:4173/"; \
	  npx vite preview --host 127.0.0.1 --port 4173 --strictPort; \
	fi

test: build
	./scripts/run-tests.sh

bench: build
	./scripts/install-deps.sh bench
	./bench/all.sh

clean:
	rm -rf build dist test-results
