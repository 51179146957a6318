#pragma once

#include <fcntl.h>
#include <sys/socket.h>

// The test relays' sockets, alike on Linux and macOS: not inherited by the programs a test
// starts, and a write to a peer that has gone fails instead of raising SIGPIPE. (macOS has no
// SOCK_CLOEXEC, accept4 or MSG_NOSIGNAL: it takes fcntl and SO_NOSIGPIPE.)

namespace testSockets
{
#if defined(MSG_NOSIGNAL)
constexpr int sendFlags = MSG_NOSIGNAL;
#else
constexpr int sendFlags = 0;
#endif

inline int prepared (int s)
{
    if (s < 0)
        return s;
    ::fcntl (s, F_SETFD, ::fcntl (s, F_GETFD) | FD_CLOEXEC);
#if defined(SO_NOSIGPIPE)
    const int on = 1;
    ::setsockopt (s, SOL_SOCKET, SO_NOSIGPIPE, &on, sizeof (on));
#endif
    return s;
}

/** A TCP socket. */
inline int make() { return prepared (::socket (AF_INET, SOCK_STREAM, 0)); }

/** The next connection on a listening socket. */
inline int accept (int listener) { return prepared (::accept (listener, nullptr, nullptr)); }
} // namespace testSockets
