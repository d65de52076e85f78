#!/usr/bin/env bash
# A stand-in for `dbupdate run` as the children of `dbupdate run --targets`
# see it, for the scheduler's tests: it reads the options the fleet passes,
# writes an update log in dbupdate's line form and behaves as the database's
# name says. State (what each database has done, who ran at once) lives in
# $STAND_IN_STATE.
#   ok-*      updated from 26.02.22 to 26.02.24; up to date once done
#   fail-*    the first run fails at build 26.02.23, later runs complete
#   slow-*    as ok, taking 0.6 s
#   crash-*   killed by SIGKILL after its header
#   locked-*  another update holds the lock (exit 4)
#   hang-*    sleeps until it is ended; as `run` waiting for a statement, the
#             first SIGTERM only takes note, the second ends it
#   stop-*    in its second build until ended; stops on the first SIGTERM as
#             `run` does between two steps, with its log's closing lines
#   stubborn-* sleeps and ignores SIGTERM: only SIGKILL ends it
set -u
# The ways of meeting SIGTERM first, so that a loaded machine's time limit
# cannot come before them.
for a in "$@"; do
  case "$a" in
    --connection=*Database=stubborn-*) trap '' TERM ;;
    --connection=*Database=hang-*) trap 'trap - TERM' TERM ;;
  esac
done
state=${STAND_IN_STATE:?}
log="" trace="" connection="" from=""
args=("$@")
for a in "$@"; do
  case "$a" in
    --log=*) log=${a#--log=} ;;
    --trace=*) trace=${a#--trace=} ;;
    --connection=*) connection=${a#--connection=} ;;
    --dsn=*) connection="Database=${a#--dsn=}" ;;
    --from=*) from=${a#--from=} ;;
  esac
done
db=$(sed -n 's/.*Database=\([^;]*\).*/\1/p' <<<"$connection")
now() { date '+%Y-%m-%d %H:%M:%S.000'; }
line() { printf '%s\t%s\t%s\n' "$(now)" "$1" "$2" >> "$log"; }

server=$(sed -n 's/.*Server=\([^;]*\).*/\1/p' <<<"$connection")
# Who runs at once, in all and per server: one file per running child; the most seen at once is kept.
mkdir -p "$state/running" "$state/running-on-$server"
touch "$state/running/$$" "$state/running-on-$server/$$"
(
  flock 9
  for kind in "" "-on-$server"; do
    n=$(ls "$state/running$kind" | wc -l)
    max=$(cat "$state/max$kind" 2>/dev/null || echo 0)
    [ "$n" -gt "$max" ] && echo "$n" > "$state/max$kind"
  done
) 9> "$state/max.lock"
trap 'rm -f "$state/running/$$" "$state/running-on-$server/$$"' EXIT
printf '%s\n' "${args[@]}" > "$state/args-$db"
printf '%s' "${DBUPDATE_PASSWORD-<unset>}" > "$state/password-$db"
env > "$state/env-$db"

[ -n "$trace" ] && echo '{"call":"stand-in"}' > "$trace"
line header "dbupdate stand-in, command: run"
runs=$(cat "$state/runs-$db" 2>/dev/null || echo 0)
echo $((runs + 1)) > "$state/runs-$db"
echo "Connected to $connection"
case "$db" in
  crash-*) line header "update: from 26.02.22 (the version record) to 26.02.24, 2 builds, target 26.02.24"
           rm -f "$state/running/$$" "$state/running-on-$server/$$"
           kill -KILL $$ ;;
  locked-*) echo "dbupdate: another update of this database is running" >&2
            line failure "another update of this database is running: the lock 'QEVyDBU2602' is held by another connection. Nothing was changed; run again once it has ended."
            line end "refused: 0 builds completed, 0 statements, 0 warnings, 0.0 s"
            exit 4 ;;
  hang-*) trap 'trap - TERM' TERM
          while :; do sleep 30 & wait $!; done ;;
  stop-*) line header "update: from 26.02.22 (the version record) to 26.02.24, 2 builds, target 26.02.24"
          line status "Aktualisierung auf Build '26.02.23'"
          line status "Aktualisierung auf Build '26.02.24'"
          trap 'line failure "Interrupted by SIGTERM in build 26.02.24. The database is recorded at 26.02.23; the update resumes at 26.02.24."
                line end "interrupted: 1 build completed, 80 statements, 0 warnings, 1.0 s"
                trap - TERM; kill -TERM $$' TERM
          while :; do sleep 30 & wait $!; done ;;
  stubborn-*) trap '' TERM
              while :; do sleep 30 & wait $!; done ;;
esac
if [ -e "$state/done-$db" ]; then
  line header "update: from 26.02.24 (the version record) to 26.02.24, 0 builds, target 26.02.24"
  line end "succeeded: 0 builds completed, 0 statements, 0 warnings, 0.0 s"
  echo "Summary: 0 builds run"
  exit 0
fi
start=26.02.22
[ -e "$state/at23-$db" ] && start=26.02.23
line header "update: from $start (the version record) to 26.02.24, 2 builds, target 26.02.24"
case "$db" in slow-*) sleep 0.6 ;; esac
if [[ "$db" == fail-* && ! -e "$state/at23-$db" ]]; then
  touch "$state/at23-$db"
  echo "Fehler 50001" >&2
  line error "Fehler 50001"
  line failure "Build 26.02.24 failed in its embedded script: Invalid column name 'diHerkunft'. The database is recorded at 26.02.23. Fix the cause and run again; the update resumes at 26.02.24."
  line failure "  a second line"
  line end "failed: 1 build completed, 72 statements, 0 warnings, 0.1 s"
  exit 1
fi
touch "$state/done-$db"
builds=2
[ "$start" = 26.02.23 ] && builds=1
line end "succeeded: $builds builds completed, 160 statements, 1 warnings, 0.7 s"
echo "Summary: $builds builds run"
exit 0
