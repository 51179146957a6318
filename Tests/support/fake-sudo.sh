#!/bin/bash
# Stand-in for sudo in tests: with -S it reads the password from standard input, checks it
# against FAKE_SUDO_PASSWORD and runs the command; every call's arguments go to FAKE_SUDO_LOG,
# one argument a line, a blank line after each call. With FAKE_SUDO_NOT_ADMIN set it refuses
# every call as sudo refuses an account that is no administrator's. FAKE_SUDO_TICKET names a file
# that stands for the ticket sudo keeps after a use: while it exists, no password is checked;
# "-k" alone removes it, as sudo -k invalidates the ticket.
if [ -n "${FAKE_SUDO_LOG:-}" ]; then
    printf '%s\n' "$@" >> "$FAKE_SUDO_LOG"
    printf '\n' >> "$FAKE_SUDO_LOG"
fi
if [ "$*" = "-k" ]; then
    [ -n "${FAKE_SUDO_TICKET:-}" ] && rm -f "$FAKE_SUDO_TICKET"
    exit 0
fi
[ "${1:-}" = "-S" ] || { echo "fake sudo: no terminal, use -S" >&2; exit 1; }
shift
IFS= read -r password || true
if [ -n "${FAKE_SUDO_NOT_ADMIN:-}" ]; then
    echo "${USER:-someone} is not in the sudoers file.  This incident will be reported." >&2
    exit 1
fi
if [ -n "${FAKE_SUDO_TICKET:-}" ] && [ -e "$FAKE_SUDO_TICKET" ]; then
    exec "$@"
fi
if [ "$password" != "${FAKE_SUDO_PASSWORD:-}" ]; then
    echo "fake sudo: wrong password" >&2
    exit 1
fi
exec "$@"
