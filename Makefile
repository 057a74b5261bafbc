# The two commands a fresh machine needs; both bootstrap everything first (see scripts/bootstrap).
.PHONY: test demo build

test:
	@bash scripts/test

demo:
	@bash scripts/demo

build:
	@bash scripts/bootstrap
