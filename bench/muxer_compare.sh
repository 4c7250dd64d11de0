#!/usr/bin/env bash
# Two builds of the stand-in tsMuxer side by side (see docs/performance.md):
#  1. wall, user and system time (medians), alternating in the same run
#     with FFmpeg's own m2ts remux and cp of the input, on the one- and
#     ten-minute H.264 + AC3 files (Matroska, and the ten-minute one as
#     MPEG-TS) and the five-track file of bench/inputs.sh (the first round
#     only warms the page cache);
#  2. with valgrind installed, the instructions each build executes
#     (callgrind, all threads and the calling thread) on the first 20 s
#     and 60 s of the five-track file and of the one-minute file: the
#     difference is what 40 s of content costs, without the fixed cost of
#     starting and probing.
# Both builds must write the same files; the script stops where they differ.
# Usage: bench/muxer_compare.sh BASE_TSMUXER NEW_TSMUXER [WORKDIR] [ROUNDS]
set -euo pipefail
. "$(dirname "$0")/common.sh"

here=$(cd "$(dirname "$0")" && pwd)
base=$(realpath "$1")
new=$(realpath "$2")
work=${3:-/tmp/vexmar-bench}
rounds=${4:-5}
. "$here/inputs.sh"
bench_inputs "$work"
cd "$work"
scratch=$(mktemp -d "$work/compare.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

job() { bench_job "$new" "$1" "$2"; } # job META INPUT: every track, as the library writes them
same() { same_files "$base" "$new" "$1" "$scratch"; } # same META
timed() { # timed FILE COMMAND...: appends "wall user sys"
    local out=$1
    shift
    sync # not timed flushing what the command before left dirty
    /usr/bin/time -f "%e %U %S" -o "$scratch/t" "$@" >/dev/null
    cat "$scratch/t" >>"$out"
}

inputs=(remux-1min.mkv remux-10min.mkv remux-10min.ts five-track.mkv)
for i in "${!inputs[@]}"; do
    job "$scratch/in$i.meta" "$PWD/${inputs[$i]}"
    same "$scratch/in$i.meta"
done
echo "wall / user / system seconds, medians of $rounds rounds"
for i in "${!inputs[@]}"; do
    for who in ffmpeg base new cp; do : >"$scratch/$who.$i"; done
    for r in $(seq 0 "$rounds"); do
        to() { if [ "$r" -gt 0 ]; then echo "$scratch/$1.$i"; else echo /dev/null; fi; }
        timed "$(to ffmpeg)" ffmpeg -nostdin -v error -y -i "${inputs[$i]}" -map 0 -c copy \
            -f mpegts -mpegts_m2ts_mode 1 "$scratch/out.m2ts"
        rm -f "$scratch/out.m2ts"
        timed "$(to base)" "$base" "$scratch/in$i.meta" "$scratch/out-base"
        rm -rf "$scratch/out-base"
        timed "$(to new)" "$new" "$scratch/in$i.meta" "$scratch/out-new"
        rm -rf "$scratch/out-new"
        timed "$(to cp)" cp "${inputs[$i]}" "$scratch/out.copy"
        rm -f "$scratch/out.copy"
    done
    echo "${inputs[$i]}:"
    for who in ffmpeg base new cp; do
        f=$scratch/$who.$i
        echo "  $who $(cut -d' ' -f1 "$f" | median) / $(cut -d' ' -f2 "$f" | median) / $(cut -d' ' -f3 "$f" | median)"
    done
    f=$(cut -d' ' -f1 "$scratch/ffmpeg.$i" | median)
    c=$(cut -d' ' -f1 "$scratch/cp.$i" | median)
    for who in base new; do
        o=$(cut -d' ' -f1 "$scratch/$who.$i" | median)
        awk -v w="$who" -v f="$f" -v o="$o" -v c="$c" \
            'BEGIN {printf "  %s: ffmpeg / ours %.2f (goal >= 1.5), ours / cp %.2f (goal <= 2.0)\n", w, f / o, o / c}'
    done
done

command -v valgrind >/dev/null || exit 0
echo "instructions (callgrind), all threads / the calling thread"
cut_sources=(five-track.mkv remux-1min.mkv)
cut_names=("five tracks" "H.264 + AC3")
for c in "${!cut_sources[@]}"; do
    for seconds in 20 60; do
        ffmpeg -nostdin -v error -y -t "$seconds" -i "${cut_sources[$c]}" -map 0 -c copy \
            "$scratch/cut$seconds.mkv"
        job "$scratch/cut$seconds.meta" "$scratch/cut$seconds.mkv"
        for who in base new; do
            bin=$base
            [ "$who" = new ] && bin=$new
            rm -rf "$scratch/cg"*
            valgrind --tool=callgrind --separate-threads=yes --callgrind-out-file="$scratch/cg.out" \
                "$bin" "$scratch/cut$seconds.meta" "$scratch/cg-disc" >/dev/null 2>"$scratch/cg.err"
            all=$(awk '/Collected/ {print $4}' "$scratch/cg.err")
            main=$(awk '/^summary:/ {print $2}' "$scratch/cg.out-01")
            echo "$all $main" >"$scratch/ir.$who.$seconds"
            echo "  ${cut_names[$c]}, first $seconds s, $who: $all / $main"
        done
    done
    for who in base new; do
        read -r a20 m20 <"$scratch/ir.$who.20"
        read -r a60 m60 <"$scratch/ir.$who.60"
        echo "  40 s of ${cut_names[$c]}, $who: $(((a60 - a20) / 1000000)) M / $(((m60 - m20) / 1000000)) M"
    done
done
