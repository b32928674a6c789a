# The checks of a test script (sourced, POSIX sh): each failed check is said and counted, the
# script goes on to its other checks, and checks_done ends it with the count.
#   support_dir=tests/support/shell; . "$support_dir/checks.sh"
#   fail WHAT...                           one failed check
#   fatal WHAT...                          a failed check after which the script cannot go
#                                          on: said, and the script ends with 1
#   expect_pixel IMAGE X Y RRGGBB WHAT     a pixel of a screenshot (screenshot.sh's pixel)
#   checks_done WHERE                      exits 1 when a check failed, saying where to look

failures=0

fail() {
    echo "FAIL $*"
    failures=$((failures + 1))
}

fatal() {
    echo "FAIL $*"
    exit 1
}

expect_pixel() {
    got=$(pixel "$1" "$2" "$3")
    want=$(echo "$4" | tr '[:upper:]' '[:lower:]')
    [ "$got" = "$want" ] || fail "$5: pixel ($2,$3) of $(basename "$1") is $got, expected $want"
}

checks_done() {
    if [ "$failures" -ne 0 ]; then
        echo "$failures checks failed; $1"
        exit 1
    fi
}
