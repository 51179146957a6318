/*
 * Listens on a loopback port picked by the system and relays bytes between a client and a local
 * server once a CONNECT request is accepted. One thread accepts clients and starts a thread for
 * each, which reads the request head, connects and copies both ways. The socket list, shared under
 * the lock, lets the destructor wake blocked threads by shutting their sockets down.
 */
#include "ConnectProxy.h"
#include "TestSockets.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

ConnectProxy::ConnectProxy()
{
    listener = testSockets::make();
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    socklen_t length = sizeof (address);
    // Port 0 in the zeroed address makes bind choose a free port, so getsockname must read it
    // back.
    if (::bind (listener, (sockaddr*)&address, sizeof (address)) == 0 && ::listen (listener, 64) == 0 &&
        ::getsockname (listener, (sockaddr*)&address, &length) == 0)
        port = ntohs (address.sin_port);
    acceptor = std::thread ([this] { acceptLoop(); });
}

ConnectProxy::~ConnectProxy()
{
    stopping = true;
    ::shutdown (listener, SHUT_RDWR);
    acceptor.join();
    {
        const std::lock_guard<std::mutex> hold (lock);
        for (int s : sockets)
            ::shutdown (s, SHUT_RDWR);
    }
    // The acceptor has ended, so the list no longer grows; the lock is released because a tunnel
    // may still need it to add its server socket.
    for (auto& t : threads)
        t.join();
    // Closed only after the joins, so no thread uses a descriptor number that has been reused.
    for (int s : sockets)
        ::close (s);
    ::close (listener);
}

std::string ConnectProxy::url() const { return "http://127.0.0.1:" + std::to_string (port); }

void ConnectProxy::acceptLoop()
{
    while (! stopping)
    {
        const int client = testSockets::accept (listener);
        if (client < 0)
            return;
        const std::lock_guard<std::mutex> hold (lock);
        sockets.push_back (client);
        threads.emplace_back ([this, client] { tunnel (client); });
    }
}

void ConnectProxy::tunnel (int client)
{
    // The request head: "CONNECT 127.0.0.1:<port> HTTP/1.1", headers, a blank line.
    std::string head;
    char c = 0;
    // Byte by byte, so that whatever follows the blank line stays in the socket for the relay.
    while (head.size() < 8192 && head.find ("\r\n\r\n") == std::string::npos && ::recv (client, &c, 1, 0) == 1)
        head += c;
    int port = 0;
    char host[256] = {};
    // "CONNECT localhost:8443 HTTP/1.1" gives host "localhost" and port 8443, hence 2.
    const bool connect = std::sscanf (head.c_str(), "CONNECT %255[^:]:%d HTTP/1.", host, &port) == 2;
    const int server = testSockets::make();
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons ((uint16_t)port);
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    // Tunnels to this machine only.
    const bool reached = connect && (std::strcmp (host, "127.0.0.1") == 0 || std::strcmp (host, "localhost") == 0) &&
                         ::connect (server, (sockaddr*)&address, sizeof (address)) == 0;
    if (! reached)
    {
        const char* refusal = "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n";
        ::send (client, refusal, std::strlen (refusal), testSockets::sendFlags);
        ::close (server);
        return;
    }
    {
        const std::lock_guard<std::mutex> hold (lock);
        sockets.push_back (server);
    }
    // Counted before the reply, so a client that has its 200 is already included.
    ++tunnelCount;
    const char* established = "HTTP/1.1 200 Connection established\r\n\r\n";
    ::send (client, established, std::strlen (established), testSockets::sendFlags);
    pollfd ends[2] = { { client, POLLIN, 0 }, { server, POLLIN, 0 } };
    char buffer[65536];
    // The one-second timeout lets an idle tunnel notice stopping.
    while (! stopping && ::poll (ends, 2, 1000) >= 0)
    {
        bool closed = false;
        for (int i = 0; i < 2 && ! closed; ++i)
            if (ends[i].revents & (POLLIN | POLLHUP | POLLERR))
            {
                const auto n = ::recv (ends[i].fd, buffer, sizeof (buffer), 0);
                closed = n <= 0 || ::send (ends[1 - i].fd, buffer, (size_t)n, testSockets::sendFlags) != n;
            }
        if (closed)
            break;
    }
    ::shutdown (client, SHUT_RDWR);
    ::shutdown (server, SHUT_RDWR);
}
