#!/usr/bin/env bash
# Text subtitle tracks' cost in the stand-in tsMuxer: the five-track file of
# bench/inputs.sh muxed with 0, 1, 2, 4 and 8 of its 1500-cue SRT tracks in
# one look, then with 2, 4 and 8 of them each in a look of its own (sizes,
# colours, bold and italic, border, alignment, families), by two builds,
# alternately (the first round only warms the page cache), with the medians
# of wall, user and system seconds and of the peak RSS (/usr/bin/time).
# Both builds must write the same files.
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


# A look for each track of the distinct-look jobs, in place of the one look
# of the others (the first): what a style block can differ in.
one='font-name="DejaVu Sans",font-size=65,font-color=0x00ffffff,bottom-offset=24,font-border=4,text-align=center'
looks=(
    "$one"
    'font-name="DejaVu Sans",font-size=50,font-color=0x00ffffff,font-bold,bottom-offset=24,font-border=4,text-align=center'
    'font-name="DejaVu Sans",font-size=65,font-color=0x00ffd000,font-italic,bottom-offset=24,font-border=4,text-align=center'
    'font-name="DejaVu Sans",font-size=65,font-color=0x00ffffff,bottom-offset=90,font-border=1,text-align=left'
    'font-name="DejaVu Serif",font-size=65,font-color=0x00ffffff,bottom-offset=24,font-border=4,text-align=right'
    'font-name="DejaVu Sans",font-size=80,font-color=0xc0ffffff,font-underline,bottom-offset=24,font-border=4,text-align=center'
    'font-name="DejaVu Sans Mono",font-size=65,font-color=0x00ffffff,font-strikeout,bottom-offset=24,font-border=4,text-align=center'
    'font-name="DejaVu Sans",font-size=40,font-color=0x00ffffff,font-bold,font-italic,bottom-offset=24,font-border=0,text-align=center'
)
look() { # look LINE K: the track line in look K
    local line=$1
    echo "${line/"$one"/"${looks[$2]}"}"
}
jobs=(0 1 2 4 8 2L 4L 8L)
langs=(eng fra deu spa ita nld por swe)
for job in "${jobs[@]}"; do
    n=${job%L}
    lines=()
    for ((k = 0; k < n; k++)); do
        line=$(srt cues-$([ $((k % 2)) = 0 ] && echo a || echo b).srt "${langs[$k]}")
        [ "$job" != "$n" ] && line=$(look "$line" "$k")
        lines+=("$line")
    done
    bench_job "$new" "$scratch/srt$job.meta" "$PWD/five-track.mkv" "${lines[@]}"
done
for job in 2 8L; do same_files "$base" "$new" "$scratch/srt$job.meta" "$scratch"; done

echo "SRT tracks: wall / user / system seconds, peak RSS MiB (medians of $rounds rounds)"
for job in "${jobs[@]}"; do
    for who in base new; do : >"$scratch/$who.$job"; done
    for r in $(seq 0 "$rounds"); do
        for who in base new; do
            bin=$base
            [ "$who" = new ] && bin=$new
            sync # not timed flushing what the run before left dirty
            /usr/bin/time -f "%e %U %S %M" -o "$scratch/t" "$bin" "$scratch/srt$job.meta" "$scratch/out" >/dev/null
            rm -rf "$scratch/out"
            [ "$r" -gt 0 ] && cat "$scratch/t" >>"$scratch/$who.$job"
        done
    done
    n=${job%L}
    kind="one look"
    [ "$job" != "$n" ] && kind="$n looks"
    for who in base new; do
        f=$scratch/$who.$job
        printf '  %d tracks, %s, %s: %s / %s / %s s, %d MiB\n' "$n" "$kind" "$who" "$(cut -d' ' -f1 "$f" | median)" \
            "$(cut -d' ' -f2 "$f" | median)" "$(cut -d' ' -f3 "$f" | median)" \
            "$(($(cut -d' ' -f4 "$f" | median | cut -d. -f1) / 1024))"
    done
done
