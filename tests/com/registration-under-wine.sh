#!/usr/bin/env bash
# regsvr32 in a fresh Wine prefix: the component registers (for the machine,
# and with /n /i:user for the user alone), a COM client creates it by program
# id, and unregistering leaves the registry as it was before, key for key.
#   registration-under-wine.sh <wine64 loader> <folder of QEVyDBU2602.dll and com_client.exe>
set -euo pipefail
wine=$1 bin=$2
wineserver=$(dirname "$wine")/wineserver
[ -x "$wineserver" ] || wineserver=$(command -v wineserver)

work=$(mktemp -d "${TMPDIR:-/tmp}/dbu-com-registration.XXXXXX")
export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# shellcheck disable=SC2317  # run by the trap
cleanup() {  # this prefix's own wineserver, which this script started
  "$wineserver" -k >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }
w() { "$wine" "$@" 2>/dev/null | tr -d '\r'; return "${PIPESTATUS[0]}"; }

"$wine" wineboot -i >/dev/null 2>&1
"$wineserver" -w
mkdir -p "$WINEPREFIX/drive_c/dbu"
cp "$bin/QEVyDBU2602.dll" "$bin/com_client.exe" "$WINEPREFIX/drive_c/dbu/"
dll='C:\dbu\QEVyDBU2602.dll'
progid='QEVyDBU2602.CDBUpdate'

# export <name>: both classes roots, as reg.exe writes them.
export_classes() {
  w reg export 'HKLM\Software\Classes' "C:\\dbu\\$1-machine.reg" /y >/dev/null
  w reg export 'HKCU\Software\Classes' "C:\\dbu\\$1-user.reg" /y >/dev/null
}
# same_as <name>: the classes roots equal those exported as <name>.
same_as() {
  local now=$1-now
  export_classes "$now"
  for scope in machine user; do
    if ! cmp -s "$WINEPREFIX/drive_c/dbu/$1-$scope.reg" "$WINEPREFIX/drive_c/dbu/$now-$scope.reg"; then
      fail "$2: the $scope classes differ from before registering"
      diff <(iconv -f UTF-16LE -t UTF-8 "$WINEPREFIX/drive_c/dbu/$1-$scope.reg") \
           <(iconv -f UTF-16LE -t UTF-8 "$WINEPREFIX/drive_c/dbu/$now-$scope.reg") | head -n 20 || true
    fi
  done
}
# value <key> [value name]: the data reg query shows, empty when there is none.
value() {
  local out
  if [ $# -gt 1 ]; then out=$(w reg query "$1" /v "$2") || return 0
  else out=$(w reg query "$1" /ve) || return 0; fi
  awk -F'    ' '/REG_SZ/ {print $NF}' <<<"$out"
}

# Windows has the user's classes root from the start; a fresh Wine prefix not yet.
w reg add 'HKCU\Software\Classes' /f >/dev/null
export_classes before

echo "--- regsvr32 (for the machine)"
w regsvr32 /s "$dll" || fail "regsvr32 exit code $?"
clsid=$(value "HKLM\\Software\\Classes\\$progid\\CLSID")
[ -n "$clsid" ] || fail "no CLSID under the program id"
[ "$(value "HKLM\\Software\\Classes\\CLSID\\$clsid\\InprocServer32")" = "$dll" ] || fail "InprocServer32 is not the DLL"
[ "$(value "HKLM\\Software\\Classes\\CLSID\\$clsid\\InprocServer32" ThreadingModel)" = Apartment ] ||
  fail "ThreadingModel is not Apartment"
[ "$(value "HKLM\\Software\\Classes\\CLSID\\$clsid\\ProgID")" = "$progid" ] || fail "ProgID"
[ -z "$(value "HKCU\\Software\\Classes\\$progid\\CLSID")" ] || fail "registered for the user as well"
out=$(w 'C:\dbu\com_client.exe') || fail "the COM client: $out"
echo "$out"

echo "--- regsvr32 /u"
w regsvr32 /s /u "$dll" || fail "regsvr32 /u exit code $?"
same_as before "after regsvr32 /u"

echo "--- regsvr32 /n /i:user (for the user alone)"
w regsvr32 /s /n /i:user "$dll" || fail "regsvr32 /n /i:user exit code $?"
[ "$(value "HKCU\\Software\\Classes\\$progid\\CLSID")" = "$clsid" ] || fail "no per-user program id"
[ "$(value "HKCU\\Software\\Classes\\CLSID\\$clsid\\InprocServer32")" = "$dll" ] || fail "no per-user InprocServer32"
[ -z "$(value "HKLM\\Software\\Classes\\$progid\\CLSID")" ] || fail "registered for the machine"
w regsvr32 /s /u /n /i:user "$dll" || fail "regsvr32 /u /n /i:user exit code $?"
same_as before "after regsvr32 /u /n /i:user"

[ "$failures" -eq 0 ] && echo "registration under Wine: all held"
exit $((failures > 0))
