#!/usr/bin/env bash
# odbc-under-wine.sh ENDPOINT PROGRAM: starts the scripted SQL Server endpoint
# (a Linux program) with a password, runs the Windows test PROGRAM under Wine
# against it (Wine's odbc32 -> unixODBC -> FreeTDS), and stops the endpoint.
set -euo pipefail
endpoint=$1 program=$2
out=$(mktemp)
password='Wine;Pa{ss-1'
"$endpoint" --password "$password" --database Kanzlei > "$out" 2>&1 &
pid=$!
trap 'kill "$pid" 2>/dev/null || true; rm -f "$out"' EXIT
for _ in $(seq 100); do grep -q '^port ' "$out" && break; sleep 0.1; done
port=$(awk '/^port /{print $2}' "$out")
[ -n "$port" ] || { echo "the endpoint did not start:"; cat "$out"; exit 1; }
DBU_ENDPOINT_PORT=$port DBU_ENDPOINT_PASSWORD=$password "${DBU_WINE:-wine}" "$program"
