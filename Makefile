# Two commands do all set-up on a fresh Debian 12 machine:
#   make run   installs what is missing, builds, serves the studio on 127.0.0.1
#   make test  installs what is missing, builds, runs every test
.PHONY: deps web host build run test bench clean

deps:
	./scripts/install-deps.sh

web: deps
	npx tsc --noEmit -p tsconfig.json
	npx vite build

host: deps
	cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build build

build: web host

run: web
	@echo "Pelmox Studio is served at http://127.0.0.1:4173/"
	npx vite preview --host 127.0.0.1 --port 4173 --strictPort

test: build
	./scripts/run-tests.sh

bench: deps
	npx tsx bench/run.ts

clean:
	rm -rf build dist test-results
