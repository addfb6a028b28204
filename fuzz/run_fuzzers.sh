#!/bin/sh
# Runs every fuzz target for a bounded time, a few at a time, and sums up
# what each did: executions, coverage, and any fault (its input is kept in
# BUILD/artifacts). New inputs go to BUILD/corpus/TARGET; the seeds in the
# tree are read, never written.
#   fuzz/run_fuzzers.sh BUILD SECONDS JOBS
set -u
source_dir=$(cd "$(dirname "$0")" && pwd)

# One target (what the parallel runs below call): --one TARGET BUILD SECONDS
if [ "$1" = --one ]; then
    t=$2 build=$3 seconds=$4
    "$build/fuzz/${t}_fuzzer" "$build/corpus/$t" "$source_dir/corpus/$t" \
        -max_total_time="$seconds" -timeout=60 -rss_limit_mb=2048 -print_final_stats=1 \
        -artifact_prefix="$build/artifacts/$t-" >"$build/logs/$t.log" 2>&1
    echo $? >"$build/logs/$t.status"
    exit 0
fi

build=$1 seconds=$2 jobs=$3
targets="program disk_image port_sequence key_script host_options command_line"
mkdir -p "$build/logs" "$build/artifacts"
for t in $targets; do mkdir -p "$build/corpus/$t"; rm -f "$build/logs/$t.status"; done
printf '%s\n' $targets | xargs -P "$jobs" -I{} "$0" --one {} "$build" "$seconds"

failed=0
printf '%-14s %12s %8s %8s  %s\n' target executions cov ft result
for t in $targets; do
    log=$build/logs/$t.log
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)
    ft=$(grep -o 'ft: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)
    status=$(cat "$build/logs/$t.status" 2>/dev/null || echo '?')
    result=ok
    if [ "$status" != 0 ]; then result="FAILED (see $log)"; failed=1; fi
    printf '%-14s %12s %8s %8s  %s\n' "$t" "${runs:-?}" "${cov:-?}" "${ft:-?}" "$result"
done
exit $failed
