# Two commands: `make run` and `make test`. Both install what is missing first.
# `make check` runs every test again under AddressSanitizer and UndefinedBehaviorSanitizer;
# `make test-midnight` runs the tests `make test` built with the clock started just before
# midnight; `make test-load` runs them several times at twice the cores' parallelism on a busy
# machine; `make build` builds every target as `make run` compiles; `make deb` builds the Debian
# packages of what `make run` builds.
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

# `make run` keeps the line tables that backtraces need; `make test` builds without debug
# information, in its own folder; `make check` builds with the sanitizers, in a third.
RUN_DIR ?= build
TEST_DIR ?= build-test
CHECK_DIR ?= build-check

# `make test-zone` runs the tests `make test` built once more, building nothing, as on a computer
# in TEST_ZONE: a slip between local and UTC time passes unseen on a machine kept in UTC.
TEST_ZONE ?= Pacific/Auckland

# `make test-midnight` runs the test suites `make test` built once more, building nothing, in UTC,
# each program under faketime with its clock started at 23:58 UTC today and running on. Started per
# program, every test begins two minutes before midnight, not only those of the run's first two
# minutes: one that takes its day from the real clock and from one of its own, or from two readings
# of one, fails there at any hour. File times stay the kernel's, on the real clock; the cases that
# fail at any faked hour for that reason are left out, listed with why in MIDNIGHT_LEFT_OUT.
MIDNIGHT_LEFT_OUT = tests/midnight-left-out.txt

# `make test-load` runs every test of LOAD_DIR (the Test build unless told) LOAD_RUNS times in a
# row at twice the cores' parallelism, building nothing, each run beside a load that keeps every
# core busy, and names each test that failed (scripts/test-load): a test that passes alone but
# fails so shares a port, a name or a folder with another, or waits on real time.
# `make test-load LOAD_DIR=build-check` does it in the sanitizer build, once `make check` built
# it; TEST_LOAD="COMMAND" is the load instead, a build say.
LOAD_DIR ?= $(TEST_DIR)
LOAD_RUNS ?= 3

.PHONY: run test test-zone test-midnight test-load check deb deps build clean

deps:
	@scripts/install-deps

# configure DIR TYPE: Ninja's moc step does not notice headers added since the last build, so the
# moc timestamps are dropped to let it look again.
define configure
	@cmake -S . -B $(1) -G Ninja -DCMAKE_BUILD_TYPE=$(2) $(CMAKE_FLAGS) >/dev/null
	@find $(1) -path '*_autogen/timestamp' -delete
endef

build: deps
	$(call configure,$(RUN_DIR),RelWithDebInfo)
	@cmake --build $(RUN_DIR) --parallel $(JOBS)

run: deps
	$(call configure,$(RUN_DIR),RelWithDebInfo)
	@cmake --build $(RUN_DIR) --parallel $(JOBS) --target quillmere
	@if [ -z "$$DISPLAY" ] && [ -z "$$WAYLAND_DISPLAY" ] && [ -z "$$QT_QPA_PLATFORM" ]; then \
		echo "No display found: starting Quillmere on Qt's offscreen platform (no tray icon is shown)."; \
		QT_QPA_PLATFORM=offscreen $(RUN_DIR)/quillmere; \
	else \
		$(RUN_DIR)/quillmere; \
	fi

# run-tests ENVIRONMENT: every test of the Test build, with ENVIRONMENT set.
define run-tests
	@cd $(TEST_DIR) && $(1) QT_QPA_PLATFORM=offscreen ctest --output-on-failure --parallel $(JOBS) --timeout 300
endef

# Tests build with warnings as errors, here as in CI, so both compile alike and share the cache.
test: deps
	$(call configure,$(TEST_DIR),Test -DQUILLMERE_WERROR=ON)
	@cmake --build $(TEST_DIR) --parallel $(JOBS)
	$(call run-tests,)

test-zone:
	@test -d $(TEST_DIR)/tests || { echo "No tests built in $(TEST_DIR): run make test first."; exit 1; }
	$(call run-tests,TZ=$(TEST_ZONE))

test-midnight:
	@test -d $(TEST_DIR)/tests || { echo "No tests built in $(TEST_DIR): run make test first."; exit 1; }
	@command -v faketime >/dev/null || { echo "faketime is missing: make test installs it."; exit 1; }
	@cd $(TEST_DIR) && TZ=UTC NO_FAKE_STAT=1 QT_QPA_PLATFORM=offscreen \
		QUILLMERE_TEST_LAUNCHER="$(CURDIR)/scripts/faketime-launch;$$(date -u +%F) 23:58:00 UTC" \
		QUILLMERE_LEAVE_OUT="$$(awk '!/^#/ && NF {print $$1}' $(CURDIR)/$(MIDNIGHT_LEFT_OUT) | paste -sd:)" \
		ctest --output-on-failure --parallel $(JOBS) --timeout 300 --label-regex '^launched$$'

# The sanitizer build's tests take up to three times as long: they get its longer time-out.
test-load:
	@test -d $(LOAD_DIR)/tests || { echo "No tests built in $(LOAD_DIR): run make test (or make check) first."; exit 1; }
	@ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
		scripts/test-load $(LOAD_DIR) $(LOAD_RUNS) $(if $(filter $(CHECK_DIR),$(LOAD_DIR)),900,300)

check: deps
	$(call configure,$(CHECK_DIR),Sanitize -DQUILLMERE_WERROR=ON)
	@cmake --build $(CHECK_DIR) --parallel $(JOBS)
	@cd $(CHECK_DIR) && QT_QPA_PLATFORM=offscreen \
		ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
		ctest --output-on-failure --parallel $(JOBS) --timeout 900

# The packages land in the run folder: $(RUN_DIR)/quillmere_<version>_<architecture>.deb and
# $(RUN_DIR)/quillmere-web-signin_<version>_<architecture>.deb.
deb: deps
	$(call configure,$(RUN_DIR),RelWithDebInfo)
	@cmake --build $(RUN_DIR) --parallel $(JOBS) --target quillmere quillmere_icon_pngs
	@cd $(RUN_DIR) && cpack

clean:
	@rm -rf $(RUN_DIR) $(TEST_DIR) $(CHECK_DIR)
