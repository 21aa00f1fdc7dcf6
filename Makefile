# make run   - set up, build and start Quorvel
# make test  - set up, build and run every test
# make build - set up and build; the executable is build/quorvel
BUILD_DIR ?= build
BUILD_TYPE ?= RelWithDebInfo
JOBS ?= $(shell nproc)

.PHONY: setup build run test test-host test-web test-e2e bench sanitize clean

setup:
	@bash scripts/setup.sh

build: setup
	@if [ -f web/package.json ]; then cd web && npm run build; fi
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE)
	cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	@bash scripts/run.sh $(BUILD_DIR)/quorvel

test: build
	@bash scripts/test.sh $(BUILD_DIR)

# Every benchmark binary, then the table of figures next to their floors, with ratios.
bench: build
	@for b in $(BUILD_DIR)/bench/bench_*; do [ -x "$$b" ] && "$$b"; done
	@cd web && npm run bench
	@python3 bench/ratios.py $(BUILD_DIR)

# Host tests under AddressSanitizer and ThreadSanitizer, each in its own build tree.
sanitize: setup
	@bash scripts/sanitize.sh

clean:
	rm -rf $(BUILD_DIR) build-asan build-tsan web/dist
