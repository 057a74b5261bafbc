# The commands of the README; each bootstraps everything it needs first (see scripts/bootstrap).
.PHONY: test demo build fuzz

# Seconds each fuzz target runs for under `make fuzz` (scripts/fuzz also reads FUZZ_JOBS, FUZZ_TARGETS).
FUZZ_SECONDS ?= 60

test:
	@bash scripts/test

demo:
	@bash scripts/demo

build:
	@bash scripts/bootstrap

fuzz:
	@FUZZ_SECONDS=$(FUZZ_SECONDS) bash scripts/fuzz
