# Two commands: `make run` and `make test`. Both install what is missing first.
BUILD_DIR ?= build
BUILD_TYPE ?= RelWithDebInfo
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
ifeq ($(CI),true)
CMAKE_FLAGS += -DQUILLMERE_WERROR=ON
endif

.PHONY: run test deps configure build clean

deps:
	@scripts/install-deps

configure: deps
	@cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) $(CMAKE_FLAGS) >/dev/null
	@# Ninja's moc step does not notice headers added since the last build: let it look again.
	@find $(BUILD_DIR) -path '*_autogen/timestamp' -delete

build: configure
	@cmake --build $(BUILD_DIR) --parallel $(JOBS)

run: configure
	@cmake --build $(BUILD_DIR) --parallel $(JOBS) --target quillmere
	@if [ -z "$$DISPLAY" ] && [ -z "$$WAYLAND_DISPLAY" ] && [ -z "$$QT_QPA_PLATFORM" ]; then \
		echo "No display found: starting Quillmere on Qt's offscreen platform (no tray icon is shown)."; \
		QT_QPA_PLATFORM=offscreen $(BUILD_DIR)/quillmere; \
	else \
		$(BUILD_DIR)/quillmere; \
	fi

test: build
	@cd $(BUILD_DIR) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure --parallel $(JOBS) --timeout 300

clean:
	@rm -rf $(BUILD_DIR)
