#!/usr/bin/env bash
# The demo's server must serve a distribution from a folder only its owner can read (a home
# folder on Debian 12 is 0700): the web server's workers used to get "Permission denied" there
# and answer 403, and the window said there was no Internet connection.
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
ca=${SOLVARINE_TEST_CA_DIR:-/var/tmp/solvarine-test-ca}
[ -f "$ca/ca.crt" ] || { echo "run scripts/setup-test-ca.sh first"; exit 1; }
folder=$(mktemp -d) # 0700, this user's
trap 'kill "$(cat "$folder/nginx/nginx.pid" 2>/dev/null)" 2>/dev/null || true; rm -rf "$folder"' EXIT
chmod 0700 "$folder"
mkdir -p "$folder/distribution/files/software"
printf 'solVarine 2.04\n' > "$folder/distribution/files/software/Version"
port=$((20000 + RANDOM % 20000))
bash "$here/scripts/serve-distribution.sh" "$folder/distribution" "$port" "$folder/nginx" >/dev/null
status=$(curl --silent --output "$folder/got" --write-out '%{http_code}' --max-time 10 \
    --cacert "$ca/ca.crt" "https://localhost:$port/files/software/Version" || true)
if [ "$status" != 200 ] || ! cmp -s "$folder/got" "$folder/distribution/files/software/Version"; then
    echo "served from a folder only its owner can read: HTTP $status"
    cat "$folder/nginx/nginx-error.log" 2>/dev/null | tail -3
    exit 1
fi
echo "served from a 0700 folder: HTTP 200, the file whole"
