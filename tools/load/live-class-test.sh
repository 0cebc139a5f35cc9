#!/bin/sh
# dodori-load against a running server's room that a teacher is in (user 1, the
# demo room's anchor, entered with the school's ticket through dodori-cli):
#  - without --into-live-class it refuses the room: exit 2, one line on standard
#    error naming the option, and none of its class enters;
#  - with it, the class runs in that room and the teacher stays in it throughout
#    (same session: nobody entered as user 1 again);
#  - every member it brings (anchor, its own clients, its crowd, the client that
#    looked) has a user id from 4000000000 up, tickets included, as the server logs;
#  - when it cannot see into the room (no key for a server that checks tickets),
#    it does not run either: exit 1 with the reason;
#  - on a server without tickets, the room's own anchor (user 1) is not one of
#    its ids, so its anchor is refused and the report says why.
#   live-class-test.sh DODORI_SERVER DODORI_LOAD DODORI_CLI
set -eu
server=$1
load=$2
cli=$3
dir=$(mktemp -d)
server_pid=
cli_pid=
open_pid=
trap 'exec 3>&-
      for p in $cli_pid $server_pid $open_pid; do kill "$p" 2>/dev/null || true; wait "$p" 2>/dev/null || true; done
      rm -rf "$dir"' EXIT
fail() {
  echo "live-class-test: $*" >&2
  for f in "$dir"/*.out "$dir"/*.err; do [ -s "$f" ] && { echo "--- $f" >&2; tail -n 20 "$f" >&2; }; done
  exit 1
}
# wait_for FILE PATTERN SECONDS
wait_for() {
  i=0
  while [ "$i" -lt $(($3 * 10)) ]; do
    grep -q -- "$2" "$1" 2>/dev/null && return 0
    sleep 0.1
    i=$((i + 1))
  done
  return 1
}
# The user ids that entered the room, one a line, each once.
entered_ids() { sed -n 's/.*userid \([0-9]*\) (.*) entered with role .*/\1/p' "$dir/server.err" | sort -un; }

HOME=$dir
XDG_CONFIG_HOME=$dir/config
DODORI_CENTRE_PASSWORD=$(head -c 16 /dev/urandom | base64 | head -c 22)
export HOME XDG_CONFIG_HOME DODORI_CENTRE_PASSWORD
key=$(head -c 32 /dev/urandom | base64)
DODORI_ACCESS_KEY=$key "$server" --local --centre-port 0 --store-port 0 --stat-port 0 >"$dir/server.out" \
  2>"$dir/server.err" &
server_pid=$!
wait_for "$dir/server.out" '^ready centre ' 10 || fail "$server did not start"
port=$(sed -n 's/^ready centre .*:\([0-9]*\)$/\1/p' "$dir/server.out")

DODORI_ACCESS_KEY=$key "$server" ticket --user 1 --room 1001 --role 1 --name 王老师 >"$dir/teacher.ticket"
mkfifo "$dir/teacher.in"
"$cli" --centre "127.0.0.1:$port" --room 1001 --user 1 --nick 王老师 --role 1 --ticket-file "$dir/teacher.ticket" \
  <"$dir/teacher.in" >"$dir/teacher.out" 2>"$dir/teacher.err" &
cli_pid=$!
exec 3>"$dir/teacher.in"
wait_for "$dir/teacher.out" '现在可以尽情聊天了' 20 || fail "the teacher did not enter room 1001"

# Refused.
status=0
DODORI_ACCESS_KEY=$key "$load" --centre "$port" --room 1001 --viewers 12 --sample 4 --crowd-processes 1 --rate 20 \
  --seconds 2 --threads 2 >"$dir/refused.out" 2>"$dir/refused.err" || status=$?
[ "$status" -eq 2 ] || fail "a room with its teacher in it: exit $status, not 2"
[ "$(wc -l <"$dir/refused.err")" -eq 1 ] || fail "the refusal is not one line"
grep -q 'room 1001 has 1 member in it.*--into-live-class' "$dir/refused.err" || fail "the refusal does not say why"
[ ! -s "$dir/refused.out" ] || fail "a refused run reported a class"
grep -q 'userid 4000000000 ' "$dir/server.err" && fail "the refused class's anchor entered"

# Into the live class on purpose.
status=0
DODORI_ACCESS_KEY=$key "$load" --centre "$port" --room 1001 --into-live-class --viewers 12 --sample 4 \
  --crowd-processes 1 --rate 20 --seconds 2 --threads 2 >"$dir/live.out" 2>"$dir/live.err" || status=$?
[ "$status" -eq 0 ] || fail "--into-live-class: exit $status"
grep -q 'connections 13/13' "$dir/live.out" || fail "--into-live-class: not everyone joined"
kill -0 "$cli_pid" 2>/dev/null || fail "the teacher's client ended"
grep -q 'entered again' "$dir/server.err" && fail "a session was replaced by another of the same user id"
grep -q 'L|' "$dir/teacher.out" || fail "the class ran, but not in the teacher's room"
# The class has left; the teacher is still there, alone.
alone=
for _ in $(seq 15); do
  printf '`user_count\n' >&3
  sleep 1
  grep -q 'room=1001 user_count=1$' "$dir/teacher.out" && alone=1 && break
done
[ -n "$alone" ] || fail "the teacher is not in the room after the run"

# The ids: the teacher's, and the run's own from 4000000000 up: the anchor, 12 viewers
# (4 of them in this process, 8 in the crowd) and the client that looked.
grep -q 'userid 4000000000 (主播) entered with role 1 ' "$dir/server.err" || fail "the run's anchor is not 4000000000"
ids=$(entered_ids | tr '\n' ' ')
low=$(entered_ids | awk '$1 != 1 && $1 < 4000000000' | wc -l)
[ "$low" -eq 0 ] || fail "members below 4000000000 entered: $ids"
[ "$(entered_ids | awk '$1 >= 4000000000 && $1 <= 4000000012' | wc -l)" -eq 13 ] || fail "not the class's 13 ids: $ids"
[ "$(entered_ids | wc -l)" -eq 15 ] || fail "ids that entered: $ids"

# It cannot see into the room (the server checks tickets, and it has no key): it does not run.
status=0
"$load" --centre "$port" --room 1001 --viewers 2 --seconds 1 >"$dir/blind.out" 2>"$dir/blind.err" || status=$?
[ "$status" -eq 1 ] || fail "no key for a server that checks tickets: exit $status, not 1"
grep -q 'cannot tell who is in room 1001: .*refused entry' "$dir/blind.err" || fail "the failed look does not say why"
[ ! -s "$dir/blind.out" ] || fail "a run that could not look reported a class"

# A server that checks no tickets believes the claimed ids: the run's anchor is not
# the demo room's (user 1), so it is refused, and the report says so.
"$server" --local --centre-port 0 --store-port 0 --stat-port 0 >"$dir/open.out" 2>"$dir/open.err" &
open_pid=$!
wait_for "$dir/open.out" '^ready centre ' 10 || fail "$server did not start without a key"
open_port=$(sed -n 's/^ready centre .*:\([0-9]*\)$/\1/p' "$dir/open.out")
status=0
"$load" --centre "$open_port" --room 1001 --viewers 2 --seconds 1 --threads 1 >"$dir/open-run.out" \
  2>"$dir/open-run.err" || status=$?
[ "$status" -eq 1 ] || fail "an anchor of our own in a room with its own anchor: exit $status, not 1"
grep -q 'the anchor (user 4000000000): the chat-room server refused entry to room 1001' "$dir/open-run.out" ||
  fail "the report does not say why the anchor is not in"
grep -q 'userid 1 ' "$dir/open.err" && fail "someone entered as user 1"
echo "live-class-test: refused, ran into the live class, ids from 4000000000: $ids"
