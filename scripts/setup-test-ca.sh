#!/usr/bin/env bash
# Makes a test certificate authority and a certificate for localhost and 127.0.0.1, and makes
# this machine trust the authority, so the installer talks HTTPS to local test servers with
# certificate checks left on.
set -euo pipefail
dir=${SOLVARINE_TEST_CA_DIR:-/var/tmp/solvarine-test-ca}
SUDO=""
if [ "$(id -u)" != 0 ]; then SUDO=sudo; fi
mkdir -p "$dir"
cd "$dir"
if [ ! -f localhost.crt ] || ! openssl x509 -checkend 86400 -noout -in localhost.crt >/dev/null 2>&1; then
    # The authority says it is one whatever the default configuration of this machine's openssl
    # (LibreSSL on a Mac); the server's certificate names its use, as Apple's trust requires of a
    # TLS server certificate.
    printf '[req]\ndistinguished_name=dn\n[dn]\n[ca]\nbasicConstraints=critical,CA:TRUE\nkeyUsage=critical,keyCertSign,cRLSign\nsubjectKeyIdentifier=hash\n' > ca.cnf
    openssl req -x509 -newkey rsa:2048 -nodes -days 3650 -subj "/CN=solVarine test CA" \
        -config ca.cnf -extensions ca -keyout ca.key -out ca.crt 2>/dev/null
    openssl req -newkey rsa:2048 -nodes -subj "/CN=localhost" -keyout localhost.key -out localhost.csr 2>/dev/null
    printf 'subjectAltName=DNS:localhost,IP:127.0.0.1\nbasicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature,keyEncipherment\nextendedKeyUsage=serverAuth\n' > localhost.ext
    openssl x509 -req -in localhost.csr -CA ca.crt -CAkey ca.key -CAcreateserial -days 825 \
        -extfile localhost.ext -out localhost.crt 2>/dev/null
    chmod 644 localhost.key
fi
if [ "$(uname)" = Darwin ]; then
    # The system keychain, which the SDK's libcurl and the system's TLS consult.
    $SUDO security add-trusted-cert -d -r trustRoot -k /Library/Keychains/System.keychain ca.crt
elif ! cmp -s ca.crt /usr/local/share/ca-certificates/solvarine-test-ca.crt; then
    $SUDO cp ca.crt /usr/local/share/ca-certificates/solvarine-test-ca.crt
    $SUDO update-ca-certificates >/dev/null
fi
echo "test CA ready in $dir"
