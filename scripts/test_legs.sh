# shellcheck shell=bash
# The test command's legs, sourced by scripts/test.sh: each leg runs with its whole output in a
# log of its own, and the end of the run gives, for each failed leg, the part of its log that
# shows why, then one line per leg. So a failure reads in the last 40 lines of a CI log.
# tests/checks/check_test_legs.sh drives it with legs of its own.

summary_lines=()
failed_logs=()

# run_leg NAME LOG "STEP..." COMMAND...: runs COMMAND NAME STEP for each STEP in turn, until one
# fails, their output in LOG. Each step is named here as it begins, so that a long one shows which
# it is, and marked in the log, so that the summary can name the step that failed and show its
# output alone.
run_leg() {
  local name=$1 log=$2 steps step
  read -ra steps <<<"$3"
  shift 3
  mkdir -p "$(dirname "$log")"
  : >"$log"
  echo "=== $name (log: $log)"
  local start=$SECONDS status=0
  for step in "${steps[@]}"; do
    echo "  $name: $step"
    echo "--- step: $step" >>"$log"
    "$@" "$name" "$step" >>"$log" 2>&1 || { status=$?; break; }
  done
  local seconds=$((SECONDS - start))
  local time
  time=$(printf '%dm%02ds' $((seconds / 60)) $((seconds % 60)))
  local total failed detail
  total=$(sed -n 's/.* tests failed out of \([0-9]*\)$/\1/p' "$log" | tail -n 1)
  failed=$(sed -n 's/.*, \([0-9]*\) tests failed out of .*/\1/p' "$log" | tail -n 1)
  # ctest's count holds the skipped tests and leaves the disabled ones out: here it holds both.
  local not_run disabled
  not_run=$(tests_not_run "$log")
  disabled=$(grep -cE '^[[:space:]]+[0-9]+ - .* \(Disabled\)$' "$log" || true)
  [ -z "$total" ] || total=$((total + disabled))
  if [ $status -eq 0 ]; then
    detail="passed, ${total:-no} tests"
  elif [ -n "$failed" ] && [ "$failed" -gt 0 ]; then
    detail="FAILED, $failed of $total tests failed"
    failed_logs+=("$name:$log")
  else
    detail="FAILED in the $(sed -n 's/^--- step: //p' "$log" | tail -n 1) step"
    failed_logs+=("$name:$log")
  fi
  summary_lines+=("$(printf '%-10s %s, %s' "$name" "$detail${not_run:+, $not_run}" "$time")")
  echo "${summary_lines[-1]}"
}

# The tests that did not run, by reason, from ctest's list of them at the end of its run in LOG
# ("  12 - name (Skipped)"): "5 skipped", "1 not run (disabled)", or nothing.
tests_not_run() {
  awk '/^The following tests did not run:/ { listing = 1; next }
    listing && /^[[:space:]]+[0-9]+ - .* \([^()]+\)$/ {
      match($0, /\([^()]+\)$/)
      count[tolower(substr($0, RSTART + 1, RLENGTH - 2))]++
      next
    }
    { listing = 0 }
    END {
      if ("skipped" in count) line = count["skipped"] " skipped"
      for (reason in count) {
        if (reason == "skipped") continue
        line = line (line ? ", " : "") count[reason] " not run (" reason ")"
      }
      print line
    }' "$1"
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
