# Sourced by the benchmark scripts that analyse a log as rotated parts.
# Cuts LOG into N parts of about equal size, each cut just before a dated line
# (a report log's START line or line of a date and a time, any line of an ISV
# log), into DIR/lic.log.K, K counting down to 0 for the newest.
cut_into_parts() { # log format n dir
    awk -v total="$(stat -c %s "$1")" -v n="$3" -v dir="$4" -v report=$([ "$2" = report ] && echo 1 || echo 0) '
        NR == 1 { header = $0 }
        {
            dated = !report || /^START / || (NF == 2 && $1 ~ /^[0-9][0-9]\/[0-9][0-9]\/[0-9][0-9][0-9][0-9]$/)
            if (part == 0 || (dated && part < n && done >= part * total / n)) {
                if (out != "") close(out)
                out = sprintf("%s/lic.log.%d", dir, n - 1 - part)
                ++part
                if (part > 1 && report) print header > out
            }
            print > out
            done += length($0) + 1
        }
        END { print part }' "$1"
}
