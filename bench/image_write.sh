#!/usr/bin/env bash
# Benchmark of the UDF image writer (see docs/performance.md): `vexmar image`
# of a disc folder holding a 2 GiB stream of pseudo-random bytes, against
# `cp` of the same stream in the same run, alternating, after a sync and with
# the targets removed; the first round only warms the page cache. Prints the
# median throughput of each, their ratio, and the writer's peak RSS.
# Usage: bench/image_write.sh [VEXMAR] [WORKDIR] [ROUNDS]
set -euo pipefail
. "$(dirname "$0")/common.sh"

vexmar=$(realpath "${1:-$(dirname "$0")/../build/bin/vexmar}")
work=${2:-/tmp/vexmar-image-bench}
rounds=${3:-5}
mkdir -p "$work"
cd "$work"


if [ ! -f disc/BDMV/STREAM/00000.m2ts ]; then
    echo "making the input (once)..."
    mkdir -p disc/BDMV/STREAM
    head -c $((1 << 30)) /dev/urandom >half
    cat half half >disc/BDMV/STREAM/00000.m2ts
    rm half
fi
bytes=$(stat -c %s disc/BDMV/STREAM/00000.m2ts)

cp_times=()
image_times=()
rss=0
for round in $(seq 0 "$rounds"); do
    rm -f copy.m2ts disc.iso
    sync
    start=$(now)
    cp --reflink=never disc/BDMV/STREAM/00000.m2ts copy.m2ts
    sync
    end=$(now)
    [ "$round" -gt 0 ] && cp_times+=($((end - start)))
    rm -f copy.m2ts
    sync
    start=$(now)
    /usr/bin/time -f %M -o rss.txt "$vexmar" image disc disc.iso >/dev/null 2>&1
    sync
    end=$(now)
    [ "$round" -gt 0 ] && image_times+=($((end - start)))
    rss=$(cat rss.txt)
done
rm -f disc.iso copy.m2ts rss.txt

cp_ns=$(printf '%s\n' "${cp_times[@]}" | median)
image_ns=$(printf '%s\n' "${image_times[@]}" | median)
awk -v b="$bytes" -v c="$cp_ns" -v i="$image_ns" -v r="$rss" 'BEGIN {
    cp = b / 1048576 / (c / 1e9); im = b / 1048576 / (i / 1e9);
    printf "cp          %8.0f MiB/s\nvexmar image %7.0f MiB/s\nratio        %7.2f\npeak RSS     %7.1f MiB\n", cp, im, im / cp, r / 1024
    printf "bench-result|vexmar image / cp throughput|%.2f|>= 0.9\n", im / cp
    printf "bench-result|vexmar image peak RSS MiB|%.1f|independent of the streams\n", r / 1024 }'
