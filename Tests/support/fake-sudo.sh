#!/bin/bash
# Stand-in for sudo in tests: with -S it reads the password from standard input, checks it
# against FAKE_SUDO_PASSWORD and runs the command; every call's arguments go to FAKE_SUDO_LOG,
# one argument a line, a blank line after each call. With FAKE_SUDO_NOT_ADMIN set it refuses
# every call as sudo refuses an account that is no administrator's.
if [ -n "${FAKE_SUDO_LOG:-}" ]; then
    printf '%s\n' "$@" >> "$FAKE_SUDO_LOG"
    printf '\n' >> "$FAKE_SUDO_LOG"
fi
[ "${1:-}" = "-S" ] || { echo "fake sudo: no terminal, use -S" >&2; exit 1; }
shift
IFS= read -r password || true
if [ -n "${FAKE_SUDO_NOT_ADMIN:-}" ]; then
    echo "${USER:-someone} is not in the sudoers file.  This incident will be reported." >&2
    exit 1
fi
if [ "$password" != "${FAKE_SUDO_PASSWORD:-}" ]; then
    echo "fake sudo: wrong password" >&2
    exit 1
fi
exec "$@"
