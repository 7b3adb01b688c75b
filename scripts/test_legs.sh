# shellcheck shell=bash
# The test command's legs, sourced by scripts/test.sh: each leg runs with its whole output in a
# log of its own, and the end of the run gives, for each failed leg, the part of its log that
# shows why, then one line per leg. So a failure reads in the last 40 lines of a CI log.
# tests/checks/check_test_legs.sh drives it with legs of its own.

summary_lines=()
failed_logs=()

# Marks the start of a step in a leg's log, so that the summary can name the step that failed and
# show its output alone.
step() { echo "--- step: $1"; }

# run_leg NAME LOG COMMAND...: runs COMMAND NAME, its output in LOG; COMMAND calls step before
# each of its steps and fails when one does.
run_leg() {
  local name=$1 log=$2
  shift 2
  mkdir -p "$(dirname "$log")"
  echo "=== $name (log: $log)"
  local start=$SECONDS status=0
  "$@" "$name" >"$log" 2>&1 || status=$?
  local seconds=$((SECONDS - start))
  local time
  time=$(printf '%dm%02ds' $((seconds / 60)) $((seconds % 60)))
  local total failed detail
  total=$(sed -n 's/.* tests failed out of \([0-9]*\)$/\1/p' "$log" | tail -n 1)
  failed=$(sed -n 's/.*, \([0-9]*\) tests failed out of .*/\1/p' "$log" | tail -n 1)
  if [ $status -eq 0 ]; then
    detail="passed, ${total:-no} tests"
  elif [ -n "$failed" ] && [ "$failed" -gt 0 ]; then
    detail="FAILED, $failed of $total tests failed"
    failed_logs+=("$name:$log")
  else
    detail="FAILED in the $(sed -n 's/^--- step: //p' "$log" | tail -n 1) step"
    failed_logs+=("$name:$log")
  fi
  summary_lines+=("$(printf '%-10s %s, %s' "$name" "$detail" "$time")")
  echo "${summary_lines[-1]}"
}

# skip_legs "NAME..." WHY COMMAND: says why those legs do not run and what would run them, now
# and in the summary.
skip_legs() {
  local names
  read -ra names <<<"$1"
  echo "skipping the legs ${names[*]} ($2); to run them: $3"
  local name
  for name in "${names[@]}"; do
    summary_lines+=("$(printf '%-10s skipped (%s)' "$name" "$2")")
  done
}

# The failed step's output from its first sign of failure (a compiler or CMake error, a failing
# test's output under --output-on-failure), cut to at most LINES: its beginning and its end
# (ctest's list of failed tests, make's chain of errors).
failing_part() {
  local log=$1 budget=$2
  local last_step
  last_step=$(grep -n '^--- step: ' "$log" | tail -n 1 | cut -d: -f1)
  local part
  part=$(tail -n +"${last_step:-1}" "$log")
  local from
  from=$(grep -n -m 1 -E 'error:|CMake Error|\*\*\*|Error [0-9]+|tests FAILED' <<<"$part" | cut -d: -f1)
  part=$(tail -n +"${from:-1}" <<<"$part")
  local lines
  lines=$(wc -l <<<"$part")
  if [ "$lines" -le "$budget" ]; then
    echo "$part"
  else
    local head=$((budget / 2)) tail=$((budget - budget / 2 - 1))
    head -n $head <<<"$part"
    echo "[... $((lines - head - tail)) lines ...]"
    tail -n $tail <<<"$part"
  fi
}

# The failed legs' failing parts, then the summary; fails when a leg did. The parts share about 26
# lines, so that with the summary they fit in a CI log's last 40.
finish_legs() {
  local count=${#failed_logs[@]} budget=26
  [ "$count" -le 1 ] || budget=$((budget / count > 6 ? budget / count : 6))
  local entry
  for entry in "${failed_logs[@]}"; do
    echo
    echo "=== ${entry%%:*} failed; from ${entry#*:}:"
    failing_part "${entry#*:}" "$budget"
  done
  echo
  echo "=== summary"
  printf '%s\n' "${summary_lines[@]}"
  [ ${#failed_logs[@]} -eq 0 ]
}
