# Sourced by the benchmark scripts that analyse the logs of a server as it
# keeps them: the generator (gen) writes the log rotated into parts, and
# rotated lists them oldest first: a CLI that reads a date line as its
# midnight keeps two parts of one day in the order given, and one that takes
# a later part's leading year from the part before it reads no set without
# the oldest.
declare -a rotated

# Has gen write the log of ARGS cut into N parts as a server rotates it:
# DIR/lic.log (the newest, ending inside a line), DIR/lic.log.1, then
# DIR/lic.log.2.gz and on, gzip-compressed.
rotated_parts() { # dir n generator-args...
    local dir=$1 n=$2 k path
    shift 2
    mkdir -p "$dir"
    # shellcheck disable=SC2154 # gen: set by the script that sources this
    "$gen" "$@" --rotate "$n" "$dir/lic.log"
    rotated=()
    for ((k = n - 1; k >= 0; --k)); do
        path=$dir/lic.log
        [ "$k" -eq 0 ] || path=$path.$k
        [ -f "$path" ] || path=$path.gz
        [ -f "$path" ] || { echo "the generator wrote no part $k of $n in $dir" >&2; return 1; }
        rotated+=("$path")
    done
}

# Copies the parts in rotated into DIR (made if missing) and points rotated
# at the copies.
copy_parts() { # dir
    local k
    mkdir -p "$1"
    for k in "${!rotated[@]}"; do
        cp "${rotated[k]}" "$1/" && rotated[k]=$1/$(basename "${rotated[k]}")
    done
}

# The parts in rotated, each compressed (gzip -6, as the generator does) or
# decompressed where it is not yet, in place; rotated is renamed to match.
compress_parts() {
    local k
    for k in "${!rotated[@]}"; do
        case ${rotated[k]} in
        *.gz) ;;
        *) gzip -6 "${rotated[k]}" && rotated[k]=${rotated[k]}.gz ;;
        esac
    done
}
decompress_parts() {
    local k
    for k in "${!rotated[@]}"; do
        case ${rotated[k]} in
        *.gz) gzip -d "${rotated[k]}" && rotated[k]=${rotated[k]%.gz} ;;
        esac
    done
}
