#!/usr/bin/env bash
# The fixed cost of a tsMuxer run, for one build or two compared in the same
# run (see docs/performance.md). Each round times, for every BINDIR in turn:
#   start   `tsMuxer` with no arguments: loading its libraries, the usage
#           line, the exit;
#   probe   `tsMuxer FILE` of the one-minute 1080p file;
#   10 s    a mux of the ten-second 720p file (short-720p.mkv);
#   1 min   a mux of the one-minute 1080p file (remux-1min.mkv);
# then FFmpeg's m2ts remux and cp of the one-minute file, the baselines of
# the last (as in bench/muxer_remux.sh). Before each
# timed command the page cache's dirty pages are written back (sync), so
# that no command pays for another's writes. The first round only warms the
# page cache; medians in ms. Pin it to some cores with taskset -c when the
# machine is shared.
# Usage: bench/muxer_start.sh ROUNDS BINDIR [BINDIR...]    (WORKDIR: $VEXMAR_BENCH_DIR
#        or /tmp/vexmar-bench)
set -euo pipefail
. "$(dirname "$0")/common.sh"

here=$(cd "$(dirname "$0")" && pwd)
rounds=$1
shift
bins=()
for dir in "$@"; do bins+=("$(realpath "$dir")"); done
work=${VEXMAR_BENCH_DIR:-/tmp/vexmar-bench}
. "$here/inputs.sh"
bench_inputs "$work"
cd "$work"
scratch=$(mktemp -d "$work/start.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

bench_job "${bins[0]}/tsMuxer" "$scratch/short.meta" "$PWD/short-720p.mkv"
bench_job "${bins[0]}/tsMuxer" "$scratch/minute.meta" "$PWD/remux-1min.mkv"

timed() { # timed NAME ROUND COMMAND...: appends the command's wall time in µs to NAME
    local name=$1 round=$2
    shift 2
    sync
    local t0 t1
    t0=$(now)
    if ! "$@" >/dev/null 2>&1 && [ "${name%%.*}" != start ]; then # no arguments: exit code 2
        echo "failed: $*" >&2
        exit 1
    fi
    t1=$(now)
    if [ "$round" -gt 0 ]; then echo $(((t1 - t0) / 1000)) >>"$scratch/$name"; fi
}

for r in $(seq 0 "$rounds"); do
    for i in "${!bins[@]}"; do
        m=${bins[$i]}/tsMuxer
        timed "start.$i" "$r" "$m"
        timed "probe.$i" "$r" "$m" remux-1min.mkv
        rm -rf "$scratch/disc"
        timed "short.$i" "$r" "$m" "$scratch/short.meta" "$scratch/disc"
        rm -rf "$scratch/disc"
        timed "minute.$i" "$r" "$m" "$scratch/minute.meta" "$scratch/disc"
        rm -rf "$scratch/disc"
    done
    timed ffmpeg "$r" ffmpeg -nostdin -v error -y -i remux-1min.mkv -map 0 -c copy -f mpegts \
        -mpegts_m2ts_mode 1 "$scratch/out.m2ts"
    rm -f "$scratch/out.m2ts"
    timed cp "$r" cp remux-1min.mkv "$scratch/copy"
    rm -f "$scratch/copy"
done

ms() { awk -v t="$(median <"$scratch/$1")" 'BEGIN {printf "%.1f", t / 1000}'; }
echo "tsMuxer's fixed cost, medians of $rounds rounds, ms" \
    "(1-minute file: ffmpeg $(ms ffmpeg), cp $(ms cp))"
for i in "${!bins[@]}"; do
    echo "  ${bins[$i]}: start $(ms start.$i), probe $(ms probe.$i), 10 s mux $(ms short.$i)," \
        "1 min mux $(ms minute.$i) (ffmpeg / ours $(awk -v o="$(ms minute.$i)" -v f="$(ms ffmpeg)" \
            'BEGIN {printf "%.2f", f / o}'), ours / cp $(awk -v o="$(ms minute.$i)" -v c="$(ms cp)" \
            'BEGIN {printf "%.2f", o / c}'))"
done
