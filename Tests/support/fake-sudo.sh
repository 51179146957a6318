#!/bin/bash
# Stand-in for sudo in tests: with -S it reads the password from standard input, checks it
# against FAKE_SUDO_PASSWORD and runs the command; every call's arguments go to FAKE_SUDO_LOG,
# one argument a line, a blank line after each call.
if [ -n "${FAKE_SUDO_LOG:-}" ]; then
    printf '%s\n' "$@" >> "$FAKE_SUDO_LOG"
    printf '\n' >> "$FAKE_SUDO_LOG"
fi
[ "${1:-}" = "-S" ] || { echo "fake sudo: no terminal, use -S" >&2; exit 1; }
shift
IFS= read -r password || true
if [ "$password" != "${FAKE_SUDO_PASSWORD:-}" ]; then
    echo "fake sudo: wrong password" >&2
    exit 1
fi
exec "$@"
