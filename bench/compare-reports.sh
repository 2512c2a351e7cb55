#!/usr/bin/env bash
# Whether two builds of zkvlogreader-cli behave alike: both run on the same
# generated logs (both formats; the generator's default log, one with a
# working week's rhythm, one that never checks in and one of many names;
# each whole, plain and gzip-compressed, and rotated into parts as a server
# keeps them, given oldest first, as they are and all plain; each job with
# and without --statistics --html) and on a few damaged inputs, each into an
# output folder of its own. Their exit
# statuses, standard output and standard error (with the output folder's path
# replaced) and the reports they write must be the same, byte for byte. One
# line per case; exits 1 if any differs. Not run by test.sh.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build="$root/build-bench"
gen=""
dir=""
keep=0
size=200M
many_size=""
formats="report isv"
variants="plain rhythm never-checked-in many-names"
parts=5
seed=1
serial=0

usage() {
    cat <<EOF
usage: bench/compare-reports.sh [options] CLI_A CLI_B

Runs the two zkvlogreader-cli programs CLI_A and CLI_B on the same logs and
says, per case, whether they behaved the same (OK) or what differed (DIFF).
Exit status 0 when every case is OK, 1 when one differs, 2 for a usage error.

  --generator PATH   the zkvloggen to make the logs with (default: the one of
                     the Release build --build, made if missing)
  --build DIR        Release build folder (default: build-bench beside bench/)
  --dir DIR          make the work folder in DIR (default: a temporary folder)
  --keep             keep the work folder: the generated logs and the outputs
                     of the cases that differ
  --size S           log size, decimal units (default: $size)
  --many-names-size S
                     size of the many-names logs, whose reports are 100 to 200
                     times the log (default: the smaller of --size and 5M)
  --formats "F ..."  report, isv or both (default: "$formats")
  --variants "V ..." plain, rhythm, never-checked-in, many-names (default:
                     all)
  --parts N          parts a log is rotated into (default: $parts)
  --seed N           the generator's seed (default: $seed)
  --serial           run CLI_B after CLI_A, not beside it
EOF
}

while [ $# -gt 0 ]; do
    case "$1" in
    --generator) gen=$2; shift 2 ;;
    --build) build=$2; shift 2 ;;
    --dir) dir=$2; shift 2 ;;
    --keep) keep=1; shift ;;
    --size) size=$2; shift 2 ;;
    --many-names-size) many_size=$2; shift 2 ;;
    --formats) formats=$2; shift 2 ;;
    --variants) variants=$2; shift 2 ;;
    --parts) parts=$2; shift 2 ;;
    --seed) seed=$2; shift 2 ;;
    --serial) serial=1; shift ;;
    -h | --help) usage; exit 0 ;;
    --) shift; break ;;
    -*) echo "unknown option: $1" >&2; usage >&2; exit 2 ;;
    *) break ;;
    esac
done
if [ $# -ne 2 ]; then
    usage >&2
    exit 2
fi
cli_a=$1 cli_b=$2
for program in "$cli_a" "$cli_b"; do
    [ -x "$program" ] || { echo "not an executable program: $program" >&2; exit 2; }
done
for format in $formats; do
    case "$format" in
    report | isv) ;;
    *) echo "unknown format: $format (report or isv)" >&2; exit 2 ;;
    esac
done
for variant in $variants; do
    case "$variant" in
    plain | rhythm | never-checked-in | many-names) ;;
    *) echo "unknown variant: $variant (plain, rhythm, never-checked-in or many-names)" >&2; exit 2 ;;
    esac
done
command -v gzip >/dev/null || { echo "needs gzip" >&2; exit 1; }
command -v perl >/dev/null || { echo "needs perl" >&2; exit 1; }

if [ -z "$gen" ]; then
    # shellcheck source=release-build.sh
    source "$here/release-build.sh"
    release_build "$build" "$root"
fi
[ -x "$gen" ] || { echo "no generator at $gen" >&2; exit 2; }
flags="--never-checked-in --many-names --seed --rotate"
case " $variants " in *" rhythm "*) flags="$flags --rhythm" ;; esac
for flag in $flags; do
    if ! "$gen" --help 2>&1 | grep -q -- "$flag"; then
        echo "$gen has no $flag" >&2
        exit 2
    fi
done

bytes_of() { # 10M -> 10000000
    local s=$1 unit=1
    case "$s" in
    *[kK]) unit=1000; s=${s%?} ;;
    *[mM]) unit=1000000; s=${s%?} ;;
    *[gG]) unit=1000000000; s=${s%?} ;;
    esac
    echo $((s * unit))
}
size_bytes=$(bytes_of "$size")
if [ -z "$many_size" ]; then
    many_size=5M
    [ "$size_bytes" -ge "$(bytes_of 5M)" ] || many_size=$size
fi

if [ -n "$dir" ]; then
    mkdir -p "$dir"
    work=$(mktemp -d "$(cd "$dir" && pwd)/compare-reports.XXXXXX")
else
    work=$(mktemp -d -t compare-reports.XXXXXX)
fi
cleanup() { [ "$keep" = 1 ] || rm -rf "$work"; }
trap cleanup EXIT

# At most one log's inputs at a time (the log, its .gz copy, its rotated
# parts as they are and all plain) and both jobs' reports of one case: about
# 4 times the log each with --statistics --html, 250 times for many names.
need=$((size_bytes * (3 + 2 * 4)))
case " $variants " in
*" many-names "*)
    many_need=$(($(bytes_of "$many_size") * (3 + 2 * 250)))
    [ "$many_need" -le "$need" ] || need=$many_need ;;
esac
# With --keep every log stays: three times its size with its parts and .gz.
if [ "$keep" = 1 ]; then
    need=$((need + $(wc -w <<<"$formats") * $(wc -w <<<"$variants") * 3 * size_bytes))
fi
free=$(df -P -B1 "$work" | awk 'NR == 2 { print $4 }')
if [ "$free" -lt "$need" ]; then
    echo "not enough disk space: about $((need / 1000000)) MB needed in $work" >&2
    df -h "$work" >&2
    exit 1
fi

# shellcheck source=rotated-parts.sh
source "$here/rotated-parts.sh"

# The output of a job with its output folder's path made a placeholder, which
# is all the two jobs' streams may differ by.
normalised() { # file outdir [placeholder]
    perl -pe 'BEGIN { ($dir, $as) = (shift, shift) } s/\Q$dir\E/$as/g' "$2" "${3-<OUTDIR>}" "$1"
}
listing() { (cd "$1" && find . -mindepth 1 -printf '%P %y\n' | LC_ALL=C sort); }
# The entries only A wrote (-NAME) and only B wrote (+NAME), with find's type
# letter if not a plain file.
files_apart() { # dir_a dir_b
    diff <(listing "$1") <(listing "$2") | sed -n 's/ f$//; s/^< /-/p; s/^> /+/p' | tr '\n' ' ' |
        sed 's/ $//' || true
}
# Where two files first differ, as cmp says it.
where_apart() { # file_a file_b
    cmp "$1" "$2" 2>&1 | perl -pe 'BEGIN { ($a, $b) = (shift, shift) } s/^.*differ: //; s/^cmp: //;
        s/\Q$a\E/A/g; s/\Q$b\E/B/g' "$1" "$2" || true
}
seconds_since() { awk -v a="$1" -v b="$(date +%s%N)" 'BEGIN { printf "%.1f", (b - a) / 1e9 }'; }

# One job into $work/out-WHICH; its exit status and wall time go to .rc.
run() { # which program args inputs...
    local out=$work/out-$1 program=$2 args=$3 t0 rc=0
    shift 3
    t0=$(date +%s%N)
    # shellcheck disable=SC2086
    "$program" --force $args "$@" "$out" >"$out.out" 2>"$out.err" </dev/null || rc=$?
    echo "$rc $(seconds_since "$t0")" >"$out.rc"
}

cases=0 differing=0
sound=1 # whether the inputs are a sound log, on which the jobs must succeed
# Runs both programs on the inputs with the CLI options ARGS (a string, split
# at spaces) and prints the case's line.
compare() { # label args inputs...
    local label=$1 args=$2
    shift 2
    local a=$work/out-a b=$work/out-b which rc_a rc_b ta tb name
    local -a what=()
    rm -rf "$a" "$b" && mkdir "$a" "$b"
    run a "$cli_a" "$args" "$@" &
    [ "$serial" = 0 ] || wait $!
    run b "$cli_b" "$args" "$@"
    wait
    read -r rc_a ta <"$a.rc"
    read -r rc_b tb <"$b.rc"
    [ "$rc_a" = "$rc_b" ] || what+=("exit $rc_a/$rc_b")
    # Two jobs that both fail on a sound log compare no reports.
    [ "$sound" = 0 ] || [ "$rc_a" = 0 ] || [ "$rc_b" != "$rc_a" ] || what+=("both exit $rc_a on a sound log")
    for which in out err; do
        normalised "$a.$which" "$a" >"$a.$which.n"
        normalised "$b.$which" "$b" >"$b.$which.n"
        cmp -s "$a.$which.n" "$b.$which.n" || what+=("std$which: $(where_apart "$a.$which.n" "$b.$which.n")")
    done
    if [ "$(listing "$a")" != "$(listing "$b")" ]; then
        what+=("files: $(files_apart "$a" "$b")")
    fi
    while read -r name; do
        [ -f "$b/$name" ] || continue
        cmp -s "$a/$name" "$b/$name" || what+=("$name: $(where_apart "$a/$name" "$b/$name")")
    done < <(cd "$a" && find . -type f -printf '%P\n' | LC_ALL=C sort)
    cases=$((cases + 1))
    if [ ${#what[@]} -eq 0 ]; then
        # A failure's first words, to see that the case failed as meant.
        local said=""
        [ "$rc_a" = 0 ] || said="  $(normalised "$a.err.n" "$work/logs/" "" | head -n 1 | cut -c 1-100)"
        printf '%-4s %-64s exit %s  %6s s %6s s%s\n' OK "$label" "$rc_a" "$ta" "$tb" "$said"
    else
        differing=$((differing + 1))
        local IFS=';'
        printf '%-4s %-64s exit %s  %6s s %6s s  %s\n' DIFF "$label" "$rc_a" "$ta" "$tb" "${what[*]}"
        if [ "$keep" = 1 ]; then
            local kept
            kept=$work/differing/$(printf '%s' "$label" | tr -cs 'A-Za-z0-9._-' '_')
            mkdir -p "$kept"
            mv "$a" "$a".* "$b" "$b".* "$kept/"
        fi
    fi
    rm -rf "$a" "$b" "$a".* "$b".*
}

# Each input with and without the usage statistics and the page.
compare_both() { # label inputs...
    local label=$1
    shift
    compare "$label" "" "$@"
    compare "$label --statistics --html" "--statistics --html" "$@"
}

# Damaged copies of a log of FORMAT, into DIR: its .gz cut in the middle of the
# stream (1 MiB or more is read while decompressed, less at once, so both),
# a date that cannot be, an event line cut short.
damage() { # log format dir
    local log=$1 format=$2 d=$3 gz_size lines
    gz_size=$(stat -c %s "$log.gz")
    head -c $((gz_size / 2)) "$log.gz" >"$d/truncated.log.gz"
    head -c $((gz_size < 400000 ? gz_size / 2 : 200000)) "$log.gz" >"$d/truncated-small.log.gz"
    lines=$(wc -l <"$log")
    if [ "$format" = report ]; then
        # An event line ends in "mm/dd hh:mm:ss".
        awk -v mid=$((lines / 2)) '
            NR >= mid && !done && /^(OUT|IN) / { $0 = substr($0, 1, length($0) - 14) "14/31" substr($0, length($0) - 8); done = 1 }
            { print }' "$log" >"$d/bad-date.log"
        awk -v mid=$((lines / 2)) '
            NR >= mid && !done && /^OUT / { $0 = substr($0, 1, length($0) - 15); done = 1 }
            { print }' "$log" >"$d/cut-line.log"
    else
        # A line begins with "mm/dd/yyyy hh:mm:ss".
        awk -v mid=$((lines / 2)) '
            NR >= mid && !done && /^[0-9][0-9]\/[0-9][0-9]\/[0-9][0-9][0-9][0-9] / { $0 = substr($0, 1, 3) "41" substr($0, 6); done = 1 }
            { print }' "$log" >"$d/bad-date.log"
        awk -v mid=$((lines / 2)) '
            NR >= mid && !done && /\) OUT: / { $0 = substr($0, 1, index($0, ") OUT: ") + 6); done = 1 }
            { print }' "$log" >"$d/cut-line.log"
    fi
}

echo "A: $cli_a ($("$cli_a" --version 2>&1 | head -n 1 || true))"
echo "B: $cli_b ($("$cli_b" --version 2>&1 | head -n 1 || true))"
echo "logs of $size (many names: $many_size), seed $seed, $parts parts, in $work"
printf '%-4s %-64s %-6s  %8s %8s\n' "" case status A B
started=$(date +%s%N)
for format in $formats; do
    for variant in $variants; do
        case "$variant" in
        plain) options=() log_size=$size ;;
        many-names) options=(--many-names) log_size=$many_size ;;
        *) options=("--$variant") log_size=$size ;;
        esac
        logs=$work/logs/$format-$variant
        rm -rf "$logs" && mkdir -p "$logs"
        log=$logs/$format-$variant.log
        options+=(--format "$format" --size "$log_size" --seed "$seed")
        "$gen" "${options[@]}" "$log"
        gzip -1 -c "$log" >"$log.gz"
        # Oldest first, and all of them (see rotated-parts.sh).
        rotated_parts "$logs/rotated" "$parts" "${options[@]}"
        given_kept=("${rotated[@]}")
        copy_parts "$logs/rotated-plain"
        decompress_parts
        given=("${rotated[@]}")
        name="$format $variant $log_size"
        compare_both "$name whole" "$log"
        compare_both "$name whole .gz" "$log.gz"
        compare_both "$name $parts rotated parts" "${given_kept[@]}"
        compare_both "$name $parts rotated parts, all plain" "${given[@]}"
        if [ "$variant" = plain ]; then
            sound=0
            mkdir "$logs/damaged"
            damage "$log" "$format" "$logs/damaged"
            for damaged in truncated.log.gz truncated-small.log.gz bad-date.log cut-line.log; do
                compare_both "$format damaged $damaged" "$logs/damaged/$damaged"
            done
            # A part cut short among sound ones, the same part twice, and
            # the whole log with its newest part and with its oldest: logs
            # that overlap.
            rotated=("${given_kept[@]}")
            copy_parts "$logs/damaged/rotated"
            middle=${rotated[parts / 2]}
            head -c $(($(stat -c %s "$middle") / 2)) "$middle" >"$middle.cut"
            mv "$middle.cut" "$middle"
            compare_both "$format damaged: rotated parts, $(basename "$middle") cut short" "${rotated[@]}"
            compare_both "$format damaged: parts, one twice" "${given[@]}" "${given[0]}"
            compare_both "$format damaged: whole and newest part" "$log" "${given[parts - 1]}"
            compare_both "$format damaged: whole and oldest part" "$log" "${given[0]}"
            sound=1
        fi
        [ "$keep" = 1 ] || rm -rf "$logs"
    done
done

# Inputs that are no log of either format, or of both at once.
sound=0
logs=$work/logs/others
mkdir -p "$logs"
awk 'BEGIN { for (i = 0; i < 20000; ++i) print "this is not a line of a license server log" }' >"$logs/not-a-log.txt"
gzip -1 -c "$logs/not-a-log.txt" >"$logs/not-a-log.txt.gz"
: >"$logs/empty.log"
"$gen" --format report --size 1M --seed "$seed" "$logs/mixed-report.log"
"$gen" --format isv --size 1M --seed "$seed" "$logs/mixed-isv.log"
compare_both "damaged not-a-log.txt" "$logs/not-a-log.txt"
compare_both "damaged not-a-log.txt.gz" "$logs/not-a-log.txt.gz"
compare_both "damaged empty.log" "$logs/empty.log"
compare_both "damaged missing.log" "$logs/missing.log"
compare_both "damaged: a report and an ISV log" "$logs/mixed-report.log" "$logs/mixed-isv.log"
[ "$keep" = 1 ] || rm -rf "$logs"

echo "$cases cases, $differing differ, $(seconds_since "$started") s"
[ "$keep" = 0 ] || echo "kept: $work"
[ "$differing" -eq 0 ]
