#!/usr/bin/env bash
# Serves a distribution folder with nginx over HTTPS on 127.0.0.1, with the test CA's
# certificate for localhost. Usage: serve-distribution.sh DISTRIBUTION_DIR PORT STATE_DIR
# Starts nginx in the background; stop it with: kill "$(cat STATE_DIR/nginx.pid)"
# OUTAGE=1 answers every request with 503, as a failing server does.
# HTTP2=no serves HTTP/1.1 only, as many plain web servers and object stores do.
set -euo pipefail
dist=$(realpath "$1")
port=$2
state=$(mkdir -p "$3" && realpath "$3")
ca=${SOLVARINE_TEST_CA_DIR:-/var/tmp/solvarine-test-ca}
mkdir -p "$state/tmp"
# Started by root, nginx hands the requests to workers of another user (nobody), who cannot read
# a distribution in a folder only its owner may enter (a home folder, 0700 on Debian 12): the
# workers run as the distribution's owner instead. Started by anyone else, they run as that user.
workers=""
[ "$(id -u)" = 0 ] && workers="user $(stat -c '%U %G' "$dist");"
cat > "$state/nginx.conf" <<CONF
$workers
worker_processes 1;
pid $state/nginx.pid;
error_log $state/nginx-error.log;
events { worker_connections 256; }
http {
    log_format timed '\$remote_addr - - [\$time_local] "\$request" \$status \$body_bytes_sent "\$http_range" \$msec \$request_time \$connection';
    access_log $state/access.log timed;
    client_body_temp_path $state/tmp/body;
    proxy_temp_path $state/tmp/proxy;
    fastcgi_temp_path $state/tmp/fastcgi;
    uwsgi_temp_path $state/tmp/uwsgi;
    scgi_temp_path $state/tmp/scgi;
    types { application/octet-stream zip dat; text/plain txt; }
    server {
        listen 127.0.0.1:$port ssl$( [ "${HTTP2:-yes}" = no ] || echo " http2" );
        server_name localhost;
        ssl_certificate $ca/localhost.crt;
        ssl_certificate_key $ca/localhost.key;
        root $dist;
        location / { $( [ "${OUTAGE:-}" = 1 ] && echo "return 503;" ) }
    }
}
CONF
nginx -c "$state/nginx.conf" -e "$state/nginx-error.log"
for _ in $(seq 50); do [ -s "$state/nginx.pid" ] && break; sleep 0.1; done
echo "serving $dist on https://localhost:$port (nginx pid $(cat "$state/nginx.pid"))"
