# Sourced by the test scripts: `phase NAME COMMAND...` runs COMMAND and appends "NAME SECONDS" to the
# file $phase_times (each script sets it), so each summary can say where the time went. Returns the
# command's status. Works inside a pipeline too (the subshell appends to the same file).
phase() {
  local name=$1 start=$SECONDS status
  shift
  "$@"
  status=$?
  printf '%s %d\n' "$name" $((SECONDS - start)) >>"$phase_times"
  return "$status"
}

# Prints the phases recorded so far, one a line, minutes and seconds.
print_phase_times() {
  local name seconds
  while read -r name seconds; do
    printf '  %-26s %3d min %02d s\n' "$name" $((seconds / 60)) $((seconds % 60))
  done <"$phase_times"
}

# The N slowest tests of a CTest log, slowest first: "  12.34 s  Suite.Name".
print_slowest_ctests() {
  grep -E 'Test +#[0-9]+: .* sec$' "$1" | sed -E 's/.*Test +#[0-9]+: ([^ ]+) .* ([0-9.]+) sec$/\2 \1/' |
    sort -rn | head -n "$2" | awk '{printf "  %8.2f s  %s\n", $1, $2}'
}

# The slowest tests that pytest's --durations listed in a log: "  12.34 s  call  tests/python/...".
print_slowest_pytests() {
  grep -E '^[0-9.]+s (setup|call|teardown) ' "$1" | awk '{sub(/s$/, "", $1); printf "  %8.2f s  %s  %s\n", $1, $2, $3}'
}
