# Sourced by the benchmark scripts that send a job's reports to /dev/null
# through links named like them.
# The reports the job writes for LOG of FORMAT with the CLI's ARGS, by name
# (the AllEventData name is only asked about, never written).
report_names() { # log format args...
    local base suffix
    local -a suffixes
    base=$(basename "$1")
    base=${base%.*}
    local format=$2 statistics=0 html=0 classic=1 listed=
    shift 2
    while [ $# -gt 0 ]; do
        case "$1" in
        --name) base=$2; shift ;;
        --name=*) base=${1#--name=} ;;
        --reports) listed=$2; shift ;;
        --reports=*) listed=${1#--reports=} ;;
        --html) statistics=1 html=1 ;;
        --statistics | --period | --period=* | --denial-window | --denial-window=* | --from | \
            --from=* | --to | --to=*) statistics=1 ;;
        esac
        shift
    done
    # --reports alone then says which groups are written.
    if [ -n "$listed" ]; then
        classic=0 statistics=0 html=0
        case ",$listed," in *,classic,*) classic=1 ;; esac
        case ",$listed," in *,statistics,*) statistics=1 ;; esac
        case ",$listed," in *,html,*) html=1 ;; esac
    fi
    suffixes=()
    [ "$classic" -eq 1 ] && suffixes+=(Summary.txt UsageOverTime.csv)
    [ "$classic" -eq 1 ] && [ "$format" = report ] && suffixes+=(UsageDuration.csv TotalDuration.csv)
    [ "$statistics" -eq 1 ] && suffixes+=(UsageStatistics.csv Concurrency.csv Denials.csv)
    [ "$html" -eq 1 ] && suffixes+=(Report.html)
    for suffix in "${suffixes[@]}"; do
        echo "${base}_$suffix"
    done
}
