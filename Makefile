# make run   - set up, build and start Quorvel
# make test  - set up, build and run every test
# make build - set up and build; the executable is build/quorvel (make run builds only that)
# make package - the Debian package and the relocatable tarball in build/packages/
# make hosted  - the hosted web page, with the build settings' gateway and keys, in build/hosted/
# make fuzz  - build the libFuzzer targets (clang, ASan + UBSan) and run each for FUZZ_SECONDS,
#              then the page's property tests with PROPERTY_RUNS inputs each
#
# Every step is incremental: set-up runs again only when its lists or lock files changed,
# the page is rebuilt only when one of its sources changed, and CMake decides the rest.
BUILD_DIR ?= build
BUILD_TYPE ?= RelWithDebInfo
JOBS ?= $(shell nproc)
NPM ?= npm
CMAKE ?= cmake
STAMPS := $(BUILD_DIR)/.stamps

# Set-up is due again when a package list changed or an npm folder lost its packages.
SETUP_INPUTS := scripts/setup.sh scripts/apt-packages.txt \
  $(wildcard web/package.json web/package-lock.json tools/package.json tools/package-lock.json)
SETUP_MISSING := $(foreach d,web tools,$(if $(wildcard $(d)/package.json),$(if $(wildcard $(d)/node_modules/.installed-stamp),,FORCE)))

# Everything the page build reads.
PAGE_INPUTS := $(shell find web/src web/public web/scripts -type f 2>/dev/null) \
  $(wildcard libs/zentora-attest/wasm/*.cpp libs/zentora-attest/src/snp_report.cpp libs/zentora-attest/roots/*.pem) \
  $(wildcard web/index.html web/*.config.* web/tsconfig*.json web/package.json web/package-lock.json web/.env*)

.PHONY: setup page configure build run test test-host test-web test-e2e bench sanitize fuzz package hosted clean FORCE

setup: $(STAMPS)/setup

$(STAMPS)/setup: $(SETUP_INPUTS) $(SETUP_MISSING)
	@bash scripts/setup.sh
	@mkdir -p $(@D) && touch $@

page: $(if $(wildcard web/package.json),web/dist/index.html)

web/dist/index.html: $(PAGE_INPUTS) | $(STAMPS)/setup
	cd web && $(NPM) run build

configure: setup page
	@CMAKE="$(CMAKE)" bash scripts/configure.sh $(BUILD_DIR) $(BUILD_TYPE)

build: configure
	$(CMAKE) --build $(BUILD_DIR) -j $(JOBS)

# Builds only what it starts: the executable (the tests wait for `make build`/`make test`).
run: configure
	@$(CMAKE) --build $(BUILD_DIR) -j $(JOBS) --target quorvel
	@bash scripts/run.sh $(BUILD_DIR)/quorvel

test: build
	@bash scripts/test.sh $(BUILD_DIR)

# The Debian package and the relocatable tarball, in $(BUILD_DIR)/packages/.
package: build
	cd $(BUILD_DIR) && cpack --config CPackConfig.cmake

# The hosted web page for the gateway and keys of the build settings (CMake cache; see
# cmake/QuorvelBuildSettings.cmake), in $(BUILD_DIR)/hosted/. Any static server can serve it.
hosted: configure
	@$(CMAKE) $(BUILD_DIR) >/dev/null
	node web/scripts/build-hosted.mjs $(BUILD_DIR)/generated/quorvel/page-build-settings.json $(BUILD_DIR)/hosted

# Every benchmark binary, then the table of figures next to their floors, with ratios.
bench: build
	@for b in $(BUILD_DIR)/bench/bench_*; do [ -x "$$b" ] && "$$b"; done
	@cd web && npm run bench
	@python3 bench/ratios.py $(BUILD_DIR)

# Host tests under AddressSanitizer and ThreadSanitizer, each in its own build tree.
sanitize: setup
	@bash scripts/sanitize.sh

# libFuzzer targets of the readers of outside input, in their own build tree (build-fuzz), then
# the page's property tests (fast-check) with many more inputs than the everyday run.
FUZZ_SECONDS ?= 60
fuzz: setup
	@bash scripts/fuzz.sh run $(FUZZ_SECONDS)

clean:
	rm -rf $(BUILD_DIR) build-asan build-tsan build-fuzz web/dist
