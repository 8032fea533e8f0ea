#!/usr/bin/env bash
# scripts/install-deps against stand-ins for dpkg-query, apt-get and id: the
# packages of each profile, and what a failed or impossible install says.
#   tests/scripts/install_deps_test.sh <repository root>
set -euo pipefail
script=$1/scripts/install-deps
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A directory of commands: the few real tools the script uses, plus stand-ins.
tools() {
  local dir=$work/$1
  mkdir -p "$dir"
  for tool in grep mktemp tail rm env cat; do
    ln -sf "$(command -v "$tool")" "$dir/$tool"
  done
  echo "$dir"
}
stand_in() {
  printf '#!%s\n%s\n' "$BASH" "$3" >"$1/$2"
  chmod +x "$1/$2"
}

failures=0
expect() {
  local what=$1 status=$2 want_status=$3 text=$4 part=$5
  if [ "$status" != "$want_status" ]; then
    echo "FAIL $what: status $status, expected $want_status; output:"$'\n'"$text" >&2
    failures=$((failures + 1))
  elif [[ $text != *"$part"* ]]; then
    echo "FAIL $what: expected to find"$'\n'"$part"$'\n'"in"$'\n'"$text" >&2
    failures=$((failures + 1))
  fi
}
run() {
  local path=$1
  shift
  set +e
  out=$(PATH=$path "$BASH" "$script" "$@" 2>&1)
  status=$?
  set -e
}

# Debian with nothing installed, as root, where apt-get cannot reach its sources.
debian=$(tools debian)
stand_in "$debian" dpkg-query 'echo "unknown ok not-installed"'
stand_in "$debian" id 'echo 0'
stand_in "$debian" apt-get 'echo "E: Failed to fetch the package lists"; exit 100'

run "$debian" intake
expect "intake profile" "$status" 1 "$out" "installing: cmake ninja-build g++"$'\n'
expect "failed update" "$status" 1 "$out" "E: Failed to fetch the package lists"
expect "failed update" "$status" 1 "$out" "install-deps failed: apt-get update did not succeed"
expect "what to do" "$status" 1 "$out" \
  "Install these packages yourself (on Debian 12: apt-get install cmake ninja-build g++), then run the command again."

run "$debian"
expect "all lanes" "$status" 1 "$out" "installing: cmake ninja-build g++ libgtest-dev googletest"
expect "all lanes" "$status" 1 "$out" " wine wine64 "
run "$debian" bazel
expect "bazel group" "$status" 1 "$out" " tmux bazel-bootstrap"$'\n'
run "$debian" intake bazel
expect "intake and bazel" "$status" 1 "$out" "installing: cmake ninja-build g++ bazel-bootstrap"$'\n'

# The update succeeds, the install does not.
stand_in "$debian" apt-get '[ "$1" = update ] && exit 0; echo "E: Unable to locate package"; exit 100'
run "$debian" intake
expect "failed install" "$status" 1 "$out" "install-deps failed: apt-get install did not succeed"

# Not root and no sudo.
stand_in "$debian" id 'echo 1000'
run "$debian" intake
expect "no sudo" "$status" 1 "$out" "install-deps failed: not running as root, and there is no sudo"

# Everything installed: nothing to do, nothing said.
stand_in "$debian" dpkg-query 'echo "install ok installed"'
run "$debian"
expect "all installed" "$status" 0 "$out" ""
[ -z "$out" ] || { echo "FAIL all installed: said $out" >&2; failures=$((failures + 1)); }

# Not Debian: the build tools may be there already; anything more cannot be installed.
other=$(tools other)
for tool in cmake ninja g++; do
  stand_in "$other" "$tool" 'exit 0'
done
run "$other" intake
expect "other system with the tools" "$status" 0 "$out" ""
run "$other"
expect "other system, all lanes" "$status" 1 "$out" "install-deps failed: no dpkg-query here"

run "$debian" everything
expect "unknown profile" "$status" 2 "$out" "install-deps: unknown profile or package group 'everything'"

[ "$failures" -eq 0 ]
