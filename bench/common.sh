# Helpers the benchmark scripts share; sourced, not run.
now() { date +%s%N; } # nanoseconds
median() { sort -n | awk '{a[NR]=$1} END {print (NR%2 ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2)}'; }
sums() { (cd "$1" && find . -type f | sort | xargs md5sum); } # every file under DIR, to compare two outputs
srt() { # srt FILE LANG: the track line the library writes for a text subtitle (FILE under $PWD)
    printf 'S_TEXT/UTF8, "%s", font-name="DejaVu Sans",font-size=65,font-color=0x00ffffff,bottom-offset=24,font-border=4,text-align=center,video-width=1920,video-height=1080,fps=23.976, track=1, lang=%s' "$PWD/$1" "$2"
}

# same_files BASE NEW META SCRATCH: stops unless both builds of tsMuxer
# write the same files for the job META (into SCRATCH/a and SCRATCH/b).
same_files() {
    "$1" "$3" "$4/a" >/dev/null
    "$2" "$3" "$4/b" >/dev/null
    if [ "$(sums "$4/a")" != "$(sums "$4/b")" ]; then
        echo "the builds write different files for $3" >&2
        exit 1
    fi
    rm -rf "$4/a" "$4/b"
}
