#!/usr/bin/env bash
# dbupdate-under-wine.sh LINUX_BIN WINDOWS_BIN: dbupdate.exe and its component
# under Wine against the Linux build of the same source, each case side by
# side: the Linux program's outputs are what the Windows program must show.
# Real runs go through Wine's ODBC driver manager (odbc32 -> unixODBC ->
# FreeTDS) to the scripted SQL Server endpoint, a Linux program started here.
#
# Compared after taking out what differs by nature: times and durations, new
# GUIDs, the host, the program's own path, and CR LF line ends (the Windows
# program writes CR LF to files and pipes, as Windows programs do).
set -uo pipefail
lin=$1 win=$2
wine=${DBU_WINE:-wine}
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
endpoint_pid=
cleanup() {
  [ -n "$endpoint_pid" ] && kill "$endpoint_pid" 2>/dev/null
  jobs -p | xargs -r kill 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
cd "$work" || exit 1
failed=0
ok() { echo "ok   $*"; }
bad() { echo "FAIL $*"; failed=1; }

ldb() { "$lin/dbupdate" "$@"; }
wdb() { "$wine" "$win/dbupdate.exe" "$@"; }
# A Linux path as the Windows program names it (Wine's drive Z: is /).
winpath() { printf 'Z:%s' "${1//\//\\}"; }

host=$(hostname)
# What stays of an output once times, GUIDs, the host and the paths are out.
normal() {
  tr -d '\r' | sed -E \
    -e 's/^[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9:.]+\t//' \
    -e "s/N'[^']*', N'[^']*', N'dbupdate /N'user', N'host', N'dbupdate /g" \
    -e 's/, [0-9]+\.[0-9]+ s$/, _ s/' \
    -e 's/"start":"[^"]*"/"start":""/g; s/"ms":[0-9.]+/"ms":0/g' \
    -e 's/\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\}/{GUID}/g' \
    -e 's/[0-9]+:[0-9]{2} elapsed/_ elapsed/; s/ in [0-9.]+ ?(s|ms|min)\b/ in _/g' \
    -e 's/[0-9]{4}-[0-9]{2}-[0-9]{2}[ T][0-9:.]+(\+[0-9:]+)?/TIME/g' \
    -e 's#\\\\#/#g; s#\\#/#g; s#Z:/#/#g' \
    -e 's#\([^()]*QEVyDBU2602\.(so|dll)\)#(COMPONENT)#; s/"(host|osUser)": "[^"]*"/"\1": "_"/' \
    -e "s#[^ ]*@($host|${host^^})\b#USER@HOST#gI" |
    grep -v -E $'^(header\t)?(dbupdate [0-9]|started: |host: |built-in implementations|the component: )'
}

same() {  # same NAME LINUX_FILE WINDOWS_FILE
  if diff <(normal < "$2") <(normal < "$3") > "$work/diff.txt"; then ok "$1"; else
    bad "$1"; head -n 20 "$work/diff.txt"; fi
}

# --- plan: the built-in scenario, a documents tree, a failure with its whole chain
cp "$source_dir/fuzz/corpus/scenario/full.json" documents.json
cat > failing.json <<'EOF'
{
  "from": 260222,
  "answers": [{"operation": "GetValue", "pattern": "^SELECT TOP 1 GebV_Id ", "answer": 3}],
  "failures": [{"operation": "Execute", "pattern": "diHerkunft", "number": -2147217900,
                "description": "Ungültiger Spaltenname", "source": "Microsoft OLE DB Provider for SQL Server"}]
}
EOF
for scenario in built-in documents.json failing.json; do
  args=()
  [ "$scenario" != built-in ] && args=(--scenario "$scenario")
  mkdir -p "lin-$scenario" "win-$scenario"
  (cd "lin-$scenario" && ldb plan "${args[@]/#$scenario/../$scenario}" --log plan.log --trace plan.jsonl \
    --sql plan.sql > out.txt 2>&1; echo "exit $?" >> out.txt)
  (cd "win-$scenario" && wdb plan "${args[@]/#$scenario/../$scenario}" --log plan.log --trace plan.jsonl \
    --sql plan.sql > out.txt 2>&1; echo "exit $?" >> out.txt)
  for f in out.txt plan.log plan.jsonl plan.sql; do same "plan $scenario: $f" "lin-$scenario/$f" "win-$scenario/$f"; done
done
grep -q "^exit 1" win-failing.json/out.txt && grep -q "QEVyDBU2602.CDBUpdate.gDBU" win-failing.json/out.txt &&
  ok "plan failing.json: exit 1 with the chain through the component" || bad "plan failing.json: no chain"

# --- umlauts in every file the operator names: the files get exactly those
# names, and a message names a file as it was given
mkdir -p "Eingabe Ä" "Ausgabe Ü"
cp documents.json "Eingabe Ä/Szenario ö.json"
wdb plan --scenario 'Eingabe Ä\Szenario ö.json' --log 'Ausgabe Ü\plan ß.log' --trace 'Ausgabe Ü\plan ß.jsonl' \
  --sql "$(winpath "$work/Ausgabe Ü/plan ß.sql")" > umlauts.txt 2>&1
echo "exit $?" >> umlauts.txt
sed -i 's#Eingabe Ä.Szenario ö\.json#../documents.json#g' "Ausgabe Ü/plan ß.sql" umlauts.txt
if [ -s "Ausgabe Ü/plan ß.log" ]; then ok "umlauts: plan wrote its log"; else
  bad "umlauts: no log"; cat umlauts.txt; ls -R "Ausgabe Ü" "Eingabe Ä"; fi
same "umlauts: plan's output" lin-documents.json/out.txt umlauts.txt
for f in jsonl sql; do same "umlauts: plan ß.$f" "lin-documents.json/plan.$f" "Ausgabe Ü/plan ß.$f"; done
wdb plan --log 'Fehlt Ö\plan €.log' > umlaut-missing.txt 2>&1
code=$?
[ "$code" -ne 0 ] && grep -qF 'Fehlt Ö\plan €.log' umlaut-missing.txt && ok "umlauts: an output that cannot be made is named as given" ||
  { bad "umlauts: a missing folder: exit $code"; cat umlaut-missing.txt; }

# --- scripts --check on the embedded scripts
ldb scripts --check > lin-check.txt 2>&1; echo "exit $?" >> lin-check.txt
wdb scripts --check > win-check.txt 2>&1; echo "exit $?" >> win-check.txt
same "scripts --check" lin-check.txt win-check.txt

# --- real runs through Wine's ODBC driver manager
password='Wine;Pa{ss-1'
faults=()
# The first and last batch of builds 1, 2 and 24, by the dry run's batches.
positions=$(awk '/^-- ==== Aktualisierung auf Build/{b++; if (b==1||b==2||b==24) first[b]=n+1} /^GO/{n++; last[b]=n}
  END {print first[1], last[1], first[2], last[2], first[24], last[24]}' lin-built-in/plan.sql)
for k in $positions; do
  for side in L W; do
    faults+=(--database "Fault${k}$side" --fault "Fault${k}$side:$k:error:50000:16:Absichtlicher Fehler $k")
  done
done
"$lin/sqlserver_endpoint" --password "$password" --database 'Kanzlei*' --database 'Fleet*' \
  --database LockL --fault "LockL:30:hang" --database CtrlHang --fault "CtrlHang:30:hang" "${faults[@]}" > endpoint.txt 2>&1 &
endpoint_pid=$!
for _ in $(seq 100); do grep -q '^port ' endpoint.txt && break; sleep 0.1; done
port=$(awk '/^port /{print $2}' endpoint.txt)
[ -n "$port" ] || { bad "the endpoint did not start"; cat endpoint.txt; exit 1; }
# Registered as a driver's installer registers it on Windows: dbupdate takes
# only drivers the driver manager knows.
"$wine" reg add 'HKLM\Software\ODBC\ODBCINST.INI\FreeTDS' /v Driver /t REG_SZ /d libtdsodbc.so /f > /dev/null 2>&1
"$wine" reg add 'HKLM\Software\ODBC\ODBCINST.INI\ODBC Drivers' /v FreeTDS /t REG_SZ /d Installed /f > /dev/null 2>&1
connection() { echo "Driver=FreeTDS;Server=127.0.0.1;Port=$port;Database=$1;UID=dbupdate"; }

mkdir -p daten dokumente && printf '[RELATIV]\nNGPATH=NG\n' > daten/daten.ini
runargs=(--installation-type 0 --login-timeout 10)
export DBUPDATE_PASSWORD=$password
lrun() { ldb run "${runargs[@]}" --data-path "$work/daten" --documents "$work/dokumente/{office}/{year}" "$@"; }
wrun() { wdb run "${runargs[@]}" --data-path "$(winpath "$work/daten")" \
  --documents "$(winpath "$work/dokumente")\\{office}\\{year}" "$@"; }

lrun --connection "$(connection KanzleiL)" --trace run-lin.jsonl > run-lin.txt 2>&1; echo "exit $?" >> run-lin.txt
wrun --connection "$(connection KanzleiW)" --trace run-win.jsonl > run-win.txt 2>&1; echo "exit $?" >> run-win.txt
sed -i 's/KanzleiL/Kanzlei_/g' run-lin.txt run-lin.jsonl; sed -i 's/KanzleiW/Kanzlei_/g' run-win.txt run-win.jsonl
same "run: output" run-lin.txt run-win.txt
same "run: trace" run-lin.jsonl run-win.jsonl
wrun --connection "$(connection KanzleiW)" > run-win-2.txt 2>&1
grep -q "up to date" run-win-2.txt && ok "run again: up to date" || { bad "run again"; cat run-win-2.txt; }
for json in "" --json; do
  ldb status $json --connection "$(connection KanzleiL)" > status-lin.txt 2>&1
  wdb status $json --connection "$(connection KanzleiW)" > status-win.txt 2>&1
  sed -i 's/KanzleiL/Kanzlei_/g' status-lin.txt; sed -i 's/KanzleiW/Kanzlei_/g' status-win.txt
  same "status $json" status-lin.txt status-win.txt
done

DBUPDATE_PASSWORD='Falsch;Grün-7' wrun --connection "$(connection KanzleiW)" > wrong.txt 2>&1
code=$?
[ "$code" -eq 3 ] && ! grep -q "Falsch" wrong.txt && ok "a wrong password: exit 3, not shown" ||
  { bad "a wrong password: exit $code"; cat wrong.txt; }

lrun --connection "$(connection LockL)" > lock-holder.txt 2>&1 &
holder=$!
for _ in $(seq 100); do grep -q "Build 1 of" lock-holder.txt && break; sleep 0.1; done
wrun --connection "$(connection LockL)" > lock.txt 2>&1
code=$?
kill "$holder" 2>/dev/null; wait "$holder" 2>/dev/null
[ "$code" -eq 4 ] && ok "a held lock: exit 4" || { bad "a held lock: exit $code"; cat lock.txt; }

for k in $positions; do
  lrun --connection "$(connection "Fault${k}L")" > "fault-$k-lin.txt" 2>&1; echo "exit $?" >> "fault-$k-lin.txt"
  wrun --connection "$(connection "Fault${k}W")" > "fault-$k-win.txt" 2>&1; echo "exit $?" >> "fault-$k-win.txt"
  sed -i "s/Fault${k}L/Fault_/g" "fault-$k-lin.txt"; sed -i "s/Fault${k}W/Fault_/g" "fault-$k-win.txt"
  same "a fault at batch $k" "fault-$k-lin.txt" "fault-$k-win.txt"
done

# --- a share whose path holds a space and an umlaut: the e-invoice reset finds
# the return folder there (Wine serves \\fs01\Dokumente from dosdevices/unc).
share="$work/share"
returns="Rechnungen/VRP_Rueck"
mkdir -p "$share/Kanzlei Müller/1/2025/$returns" "$work/Daten Ä"
touch "$share/Kanzlei Müller/1/2025/$returns/RE-2025-17_vrp_rueck_1.xml"
printf '[RELATIV]\nNGPATH=NG\n' > "$work/Daten Ä/daten.ini"
mkdir -p "${WINEPREFIX:?}/dosdevices/unc/fs01"
ln -sfn "$share" "$WINEPREFIX/dosdevices/unc/fs01/Dokumente"
ldb run "${runargs[@]}" --connection "$(connection KanzleiShareL)" --data-path "$work/Daten Ä" \
  --documents "$share/Kanzlei Müller/{office}/{year}" --trace share-lin.jsonl > share-lin.txt 2>&1
wdb run "${runargs[@]}" --connection "$(connection KanzleiShareW)" --data-path "$(winpath "$work/Daten Ä")" \
  --documents '\\fs01\Dokumente\Kanzlei Müller\{office}\{year}' --trace share-win.jsonl > share-win.txt 2>&1
code=$?
resets() { grep -c 'eRechnungStatus = 0 WHERE' "$1"; }
found='"PathExists","arguments":[{"String":"\\\\fs01\\Dokumente\\Kanzlei Müller\\1\\2025\\Rechnungen'
if [ "$code" -eq 0 ] && [ "$(resets share-win.jsonl)" -gt 0 ] && [ "$(resets share-win.jsonl)" = "$(resets share-lin.jsonl)" ] &&
  grep -qF "$found" share-win.jsonl; then
  ok "documents on \\\\fs01\\Dokumente\\Kanzlei Müller: the return folder found, the invoice reset"
else
  bad "documents on a share: exit $code, $(resets share-win.jsonl) resets against $(resets share-lin.jsonl)"
  tail -n 5 share-win.txt; grep -o '"PathExists","arguments":[^]]*' share-win.jsonl | head -n 3
fi

# --- many databases: children as Windows processes, one summary
{
  echo "installation-type = 0"
  echo "data-path = $(winpath "$work/daten")"
  echo "documents = $(winpath "$work/dokumente")\\{office}\\{year}"
  echo "password-env = DBUPDATE_PASSWORD"
  for i in $(seq 10); do printf '[fleet%02d]\nconnection = %s\n' "$i" "$(connection "Fleet$i")"; done
} > "Ziele Ä.conf"
wdb run --targets 'Ziele Ä.conf' --jobs 2 --output 'Nacht Ü' > fleet.txt 2>&1
code=$?
if [ "$code" -eq 0 ] && grep -q "10 targets: 10 updated" fleet.txt && [ -f "Nacht Ü/summary.json" ] &&
  [ -s "Nacht Ü/fleet01/update.log" ]; then
  ok "run --targets 'Ziele Ä.conf' --output 'Nacht Ü': 10 databases, --jobs 2"
else
  bad "run --targets: exit $code"; cat fleet.txt
fi

# --- Ctrl-C at a terminal, three times: no more targets start, then the
# running stop at their next step, then they end at once (a target waiting
# on a statement ends only then). Typed into a pseudo-terminal, as an
# operator types it; Wine turns it into the console's Ctrl-C event.
if command -v script > /dev/null; then
  sed -n '1,4p' 'Ziele Ä.conf' > ctrl.conf
  printf '[hang]\nconnection = %s\n' "$(connection CtrlHang)" >> ctrl.conf
  for i in 11 12 13; do printf '[fleet%s]\nconnection = %s\n' "$i" "$(connection "Fleet$i")" >> ctrl.conf; done
  : > ctrl.txt
  (for _ in $(seq 600); do grep -q "done 3 of 4" ctrl.txt && break; sleep 0.1; done
   for _ in 1 2 3; do printf '\003'; sleep 2; done; sleep 5) |
    script -qfec "$wine $win/dbupdate.exe run --targets ctrl.conf --jobs 2 --output ctrl" /dev/null > ctrl.txt
  screen=$(tr '\r' '\n' < ctrl.txt | sed 's/\x1b\[[0-9;?]*[A-Za-z]//g')
  if grep -q "Ctrl-C: no more targets start" <<<"$screen" && grep -q "Ctrl-C again: the 1 running targets are ended at once" <<<"$screen" &&
    grep -q '"result": "killed"' ctrl/summary.json &&
    grep -q '"failure": "ended by signal 15 (a stop request), its log has no closing line' ctrl/summary.json &&
    [ "$(grep -c '"result": "updated"' ctrl/summary.json)" = 3 ]; then
    ok "Ctrl-C three times at a terminal: the waiting target ended, the others updated"
  else
    bad "Ctrl-C at a terminal"; tail -n 12 <<<"$screen"; grep -A12 '"name": "hang"' ctrl/summary.json
  fi
else
  echo "skip Ctrl-C at a terminal: no script(1) here"
fi

exit "$failed"
