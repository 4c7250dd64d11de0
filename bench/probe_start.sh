#!/usr/bin/env bash
# `vexmar probe FILE` against `tsMuxer FILE`, the muxer's own probe that the
# command runs once through the library: what is left is the command's own
# start and end (docs/performance.md). Each round times, for every BINDIR in
# turn, its vexmar probe and then its tsMuxer; the first round only warms
# the page cache; medians. Given two BINDIRs (a build of main and one of a
# change), it compares the two in the same run.
# Usage: bench/probe_start.sh FILE ROUNDS BINDIR [BINDIR...]
set -euo pipefail
. "$(dirname "$0")/common.sh"

file=$(realpath "$1")
rounds=$2
shift 2
bins=()
for dir in "$@"; do bins+=("$(realpath "$dir")"); done

times=$(mktemp -d)
trap 'rm -rf "$times"' EXIT

for r in $(seq 0 "$rounds"); do
    for i in "${!bins[@]}"; do
        t0=$(now); "${bins[$i]}/vexmar" probe "$file" >/dev/null
        t1=$(now); "${bins[$i]}/tsMuxer" "$file" >/dev/null
        t2=$(now)
        if [ "$r" -gt 0 ]; then
            echo $(((t1 - t0) / 1000)) >>"$times/vexmar.$i"
            echo $(((t2 - t1) / 1000)) >>"$times/muxer.$i"
        fi
    done
done
echo "probe of $(basename "$file"), $rounds rounds"
for i in "${!bins[@]}"; do
    v=$(median <"$times/vexmar.$i"); m=$(median <"$times/muxer.$i")
    awk -v v="$v" -v m="$m" -v dir="${bins[$i]}" \
        'BEGIN {printf "  %s: vexmar probe %.1f ms, tsMuxer FILE %.1f ms (%.2f)\n", dir, v / 1000, m / 1000, v / m}'
    if [ "$i" -eq 0 ]; then
        echo "bench-result|vexmar probe / tsMuxer FILE|$(awk -v v="$v" -v m="$m" 'BEGIN {printf "%.2f", v / m}')|<= 1.1"
    fi
done
