#!/usr/bin/env bash
# Text subtitle tracks' cost in the stand-in tsMuxer: the five-track file of
# bench/inputs.sh muxed with 0, 1, 2, 4 and 8 of its 1500-cue SRT tracks by
# two builds, alternately (the first round only warms the page cache), with
# the medians of wall, user and system seconds and of the peak RSS
# (/usr/bin/time). Both builds must write the same files.
# Usage: bench/srt_tracks.sh BASE_TSMUXER NEW_TSMUXER [WORKDIR] [ROUNDS]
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
scratch=$(mktemp -d "$work/srt-tracks.XXXXXX")
trap 'rm -rf "$scratch"' EXIT


counts=(0 1 2 4 8)
langs=(eng fra deu spa ita nld por swe)
for n in "${counts[@]}"; do
    lines=()
    for ((k = 0; k < n; k++)); do
        lines+=("$(srt cues-$([ $((k % 2)) = 0 ] && echo a || echo b).srt "${langs[$k]}")")
    done
    bench_job "$new" "$scratch/srt$n.meta" "$PWD/five-track.mkv" "${lines[@]}"
done
"$base" "$scratch/srt2.meta" "$scratch/a" >/dev/null
"$new" "$scratch/srt2.meta" "$scratch/b" >/dev/null
if [ "$(sums "$scratch/a")" != "$(sums "$scratch/b")" ]; then
    echo "the builds write different files" >&2
    exit 1
fi
rm -rf "$scratch/a" "$scratch/b"

echo "SRT tracks: wall / user / system seconds, peak RSS MiB (medians of $rounds rounds)"
for n in "${counts[@]}"; do
    for who in base new; do : >"$scratch/$who.$n"; done
    for r in $(seq 0 "$rounds"); do
        for who in base new; do
            bin=$base
            [ "$who" = new ] && bin=$new
            sync # not timed flushing what the run before left dirty
            /usr/bin/time -f "%e %U %S %M" -o "$scratch/t" "$bin" "$scratch/srt$n.meta" "$scratch/out" >/dev/null
            rm -rf "$scratch/out"
            [ "$r" -gt 0 ] && cat "$scratch/t" >>"$scratch/$who.$n"
        done
    done
    for who in base new; do
        f=$scratch/$who.$n
        printf '  %d tracks, %s: %s / %s / %s s, %d MiB\n' "$n" "$who" "$(cut -d' ' -f1 "$f" | median)" \
            "$(cut -d' ' -f2 "$f" | median)" "$(cut -d' ' -f3 "$f" | median)" \
            "$(($(cut -d' ' -f4 "$f" | median | cut -d. -f1) / 1024))"
    done
done
