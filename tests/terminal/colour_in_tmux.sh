#!/usr/bin/env bash
# Runs the intake executable with --color always inside a real terminal
# (tmux), once passing and once failing, and checks what the terminal shows:
# green "ok", red "FAILED", and nothing else coloured.
#   usage: colour_in_tmux.sh <bin dir>
set -euo pipefail
bin=$1
command -v tmux >/dev/null || { echo "tmux not installed: skipped"; exit 0; }
# tmux refuses to start its server without a terminal type, as under CI.
export TERM="${TERM:-xterm}"

# A server of its own for every screen: a server that is still shutting down
# must never be the one a new session reaches.
screens=0
socket=""
trap '[ -n "$socket" ] && tmux -L "$socket" kill-server 2>/dev/null || true' EXIT

screen() {
  local env=$1 expect=$2
  screens=$((screens + 1))
  socket="vesk-colour-$$-$screens"
  tmux -L "$socket" -f /dev/null new-session -d -x 200 -y 60 \
    "env $env $bin/new_alarm_intake --color always --test-threads 1; echo DONE; sleep 30"
  for _ in $(seq 600); do
    if tmux -L "$socket" capture-pane -p | grep -q '^DONE'; then break; fi
    sleep 0.1
  done
  local pane
  pane=$(tmux -L "$socket" capture-pane -e -p)
  tmux -L "$socket" kill-server 2>/dev/null || true
  # Every coloured stretch: the escape that sets it, and the text up to the next escape.
  local stretches
  stretches=$(printf '%s' "$pane" | grep -oP '\x1b\[[0-9;]*m[^\x1b\n]*' || true)
  local bad=0 seen=0
  while IFS= read -r stretch; do
    [ -z "$stretch" ] && continue
    case "$stretch" in
      $'\e[31m'FAILED|$'\e[32m'ok) seen=$((seen + 1)) ;;
      $'\e[39m'*|$'\e[0m'*|$'\e[m'*) ;;
      *) echo "unexpected colour: $(printf '%q' "$stretch")"; bad=1 ;;
    esac
  done <<< "$stretches"
  if [ "$seen" -ne "$expect" ]; then
    echo "expected $expect coloured words, saw $seen"; bad=1
  fi
  if [ "$bad" -ne 0 ]; then
    printf '%s\n' "$pane" | cat -A | head -40
    exit 1
  fi
}

fake="VESK_BIN_EXE_vesk=$bin/fake_vesk"
# Passing against the real vesk: three "ok" lines and the summary word.
screen "VESK_TEST_DEVBUILD=" 4
# Failing: three "FAILED" lines and the summary word; the accepting cases fail
# on the exit code, the positional case on its missing diagnostic.
screen "$fake FAKE_VESK_EXIT=1" 4
# Mixed: two "ok", one "FAILED" and the summary word.
screen "$fake FAKE_VESK_STDERR=NEW-ALARM-SCHEDULED" 4
echo "colours as expected"
