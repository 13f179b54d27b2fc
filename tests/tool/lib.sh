# Helpers of the tamrin command's tests: sourced, with $tamrin set.
set -eu
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

# contains TEXT WHAT: TEXT must hold WHAT.
contains() {
    case "$1" in *"$2"*) ;; *) printf '%s\n' "$1" >&2; fail "missing '$2'" ;; esac
}

# status EXPECTED COMMAND...: runs the command, which must exit with EXPECTED; its
# standard output is left in $out and its standard error in $err.
status() {
    expected=$1; shift
    got=0
    "$@" >"$scratch/out" 2>"$scratch/err" || got=$?
    out=$(cat "$scratch/out"); err=$(cat "$scratch/err")
    [ "$got" -eq "$expected" ] || { cat "$scratch/err" >&2; fail "$* exited $got, not $expected"; }
}

# machine NAME LINES...: a machine directory whose machine.conf holds the lines.
machine() {
    dir="$scratch/$1"; shift
    mkdir -p "$dir"
    printf '%s\n' "$@" > "$dir/machine.conf"
    echo "$dir"
}
