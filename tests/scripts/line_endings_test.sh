#!/bin/sh
# Every golden file and byte-exact fixture of the repository is checked out
# without line-ending conversion, whatever core.autocrlf says. Skipped (77)
# outside a git checkout.
set -u
root=$1
if ! git -C "$root" rev-parse --git-dir >/dev/null 2>&1; then
    echo "not a git checkout: skipped"
    exit 77
fi
status=0
for dir in tests/e2e/golden tests/checks/golden fuzz/seeds tests/authoring; do
    for file in $(cd "$root" && find "$dir" -type f ! -name '*.cpp' ! -name update-outputs); do
        attr=$(git -C "$root" -c core.autocrlf=true check-attr text -- "$file")
        case "$attr" in
            *": text: unset") ;;
            *) echo "converted on checkout: $attr"; status=1 ;;
        esac
    done
done
exit $status
