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

# The host embeds the front-end build (dist/), so the front end comes first.
host: web
	cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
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
	npx tsx bench/run.ts
	./bench/host-startup.sh
	./bench/host-bridge.sh
	./bench/host-body-memory.sh
	./bench/host-fetch.sh
	./bench/key-derivation.sh

clean:
	rm -rf build dist test-results
