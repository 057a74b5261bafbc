# The two commands a fresh machine needs; both bootstrap everything first (see scripts/bootstrap).
.PHONY: test build

test:
	@bash scripts/test

build:
	@bash scripts/bootstrap
