/*
 * Provides three loopback servers that let tests meet both working and failing connections.
 * TestServer answers GET requests from a folder through httplib: a request is counted, checked
 * against an outage, read from disk, matched with at most one fault for its path, and then sent
 * whole, in part or damaged. Its handlers run on httplib's threads, so the maps they share with
 * the test are guarded by a mutex, and the outage and stop flags are atomic. SilentServer leaves
 * its connections waiting in the listen queue. FlakyLink relays to another local port, one thread
 * per connection, and ends chosen responses early.
 */
#include "TestServer.h"
#include "TestSockets.h"

#include <httplib.h>

#include <chrono>
#include <fstream>
#include <sstream>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
// False when the file cannot be opened, which the request handler turns into a 404. An empty file
// succeeds with an empty body.
bool readWholeFile (const std::string& path, std::string& out)
{
    std::ifstream in (path, std::ios::binary);
    if (! in)
        return false;
    std::ostringstream s;
    s << in.rdbuf();
    out = s.str();
    return true;
}
} // namespace

TestServer::TestServer (std::string rootFolder, std::string certFile, std::string keyFile, bool keepConnections)
    : root (std::move (rootFolder)), cert (std::move (certFile)), key (std::move (keyFile)), keepAlive (keepConnections)
{
    start (0);
}

TestServer::~TestServer() { stop(); }

std::string TestServer::baseUrl() const
{
    // A client compares the host in an HTTPS URL with the certificate, so the name is used there
    // instead of the address.
    return (cert.empty() ? "http://127.0.0.1:" : "https://localhost:") + std::to_string (boundPort);
}

void TestServer::start (int wantedPort)
{
    if (cert.empty())
        server = std::make_unique<httplib::Server>();
    else
        server = std::make_unique<httplib::SSLServer> (cert.c_str(), key.c_str());

    // stop() leaves this true; without the reset, stalls would end at once after a restart.
    stopping = false;
    server->set_keep_alive_max_count (keepAlive ? 1000 : 1); // with 1, nothing lingers at stop
    server->set_keep_alive_timeout (1);
    server->Get (
        ".*",
        [this] (const httplib::Request& request, httplib::Response& response)
        {
            const auto path = request.path;
            {
                const std::lock_guard<std::mutex> guard (lock);
                // Counted before anything can return, so outages, 404s and faults are included.
                // The set holds a client port once, however many requests its connection carries.
                ++counts[path];
                clientPorts.insert (request.remote_port);
            }
            // Comes before takeFault(), so requests during an outage use up no faults.
            if (const int status = outageStatus.load(); status != 0)
            {
                // An outage: every request is answered so, as a failing server or CDN does.
                ++outageRequests;
                response.status = status;
                response.set_content ("<html>unavailable</html>", "text/html");
                return;
            }

            std::string body;
            // A path with ".." is treated as missing, so it cannot climb out of the root folder.
            // Returning here also means that a fault set for a file that does not exist is neither
            // applied nor used up.
            if (path.find ("..") != std::string::npos || ! readWholeFile (root + path, body))
            {
                response.status = 404;
                response.set_content ("not found", "text/plain");
                return;
            }

            // -1 stands for a request without a range, which a fault limited by onlyRangeFrom does
            // not match.
            const auto fault = takeFault (path, request.ranges.empty() ? -1 : (long long)request.ranges[0].first);
            // XOR with a nonzero value is sure to change the byte. It happens before the ETag is
            // computed, so the damaged body has its own tag, and an If-Range naming the intact
            // file's tag gets the whole body.
            if (fault.kind == Fault::Kind::corruptByte && fault.bytes < (long long)body.size())
                body[(size_t)fault.bytes] = (char)(body[(size_t)fault.bytes] ^ 0x5a);
            // The content providers below run after this handler has returned, so they share
            // ownership of the body.
            auto shared = std::make_shared<std::string> (std::move (body));
            const auto size = shared->size();
            const auto etag =
                fault.kind == Fault::Kind::otherNode ? etagOf (*shared + "another node") : etagOf (*shared);

            // httplib answers a Range itself; a changed file (If-Range) or the fault gets the
            // whole body with 200 instead, as a real server would.
            const bool ifRangeFails = request.has_header ("If-Range") && request.get_header_value ("If-Range") != etag;
            if (fault.kind == Fault::Kind::ignoreRange || ifRangeFails)
                const_cast<httplib::Request&> (request).ranges.clear();
            // A range that runs past the end stops at the end, and one that starts there cannot
            // be sent, as real servers answer; this httplib would answer the range as asked.
            auto& ranges = const_cast<httplib::Request&> (request).ranges;
            // httplib reads the ranges after the handler returns, so edits here shape its answer.
            // With 1000 bytes, a range 900-1999 becomes 900-999, and one starting at 1000 gets the
            // 416 below.
            for (auto& r : ranges)
                if (r.first >= 0 && r.second >= (ssize_t)size)
                    r.second = (ssize_t)size - 1;
            if (! ranges.empty() && ranges[0].first >= 0 && ranges[0].first >= (ssize_t)size)
            {
                response.status = 416;
                response.set_header ("Content-Range", "bytes */" + std::to_string (size));
                return;
            }
            if (fault.kind != Fault::Kind::errorStatus)
                response.set_header ("ETag", etag);
            if (fault.kind != Fault::Kind::ignoreRange || fault.announcesRanges)
                response.set_header ("Accept-Ranges", "bytes");

            switch (fault.kind)
            {
                case Fault::Kind::errorStatus:
                    response.status = fault.status;
                    response.set_content ("<html>error " + std::to_string (fault.status) + "</html>", "text/html");
                    return;

                case Fault::Kind::noLength:
                    // httplib calls the provider again with the offset moved on until done() is
                    // called: the first call writes the body, the next finds nothing left and
                    // finishes.
                    response.set_chunked_content_provider ("application/octet-stream",
                                                           [shared] (size_t offset, httplib::DataSink& sink)
                                                           {
                                                               if (offset < shared->size())
                                                                   return sink.write (shared->data() + offset,
                                                                                      shared->size() - offset);
                                                               sink.done();
                                                               return true;
                                                           });
                    return;

                case Fault::Kind::closeEnded:
                {
                    const auto end = fault.bytes > 0 ? std::min ((size_t)fault.bytes, size) : size;
                    response.set_content_provider ("application/octet-stream",
                                                   [shared, end] (size_t offset, httplib::DataSink& sink)
                                                   {
                                                       if (offset < end)
                                                           return sink.write (shared->data() + offset, end - offset);
                                                       sink.done();
                                                       return true;
                                                   });
                    return;
                }

                // These share the sized provider below. ignoreRange, corruptByte and otherNode
                // have already had their effect on the ranges, body or ETag; dropAfter and stall
                // act during sending.
                case Fault::Kind::dropAfter:
                case Fault::Kind::stall:
                case Fault::Kind::ignoreRange:
                case Fault::Kind::corruptByte:
                case Fault::Kind::otherNode:
                case Fault::Kind::none:
                    break;
            }

            if (size == 0)
            {
                response.set_content ("", "application/octet-stream"); // a provider of nothing is never finished
                return;
            }

            response.set_content_provider (
                size, "application/octet-stream",
                [this, shared, fault, path] (size_t offset, size_t length, httplib::DataSink& sink)
                {
                    // Bytes are counted under the lock but sent outside it, so a slow client does
                    // not hold up other requests. Only this path adds to bytesSent(): error pages
                    // and the noLength and closeEnded bodies do not.
                    const auto write = [&] (const char* data, size_t n)
                    {
                        {
                            const std::lock_guard<std::mutex> guard (lock);
                            sent[path] += (long long)n;
                        }
                        return sink.write (data, n);
                    };
                    // The limit is a position in the whole file, not a count for this response:
                    // for a range from 600, a dropAfter limit of 1000 lets 400 bytes out. A range
                    // that ends before the limit is sent in full.
                    const auto limit = (size_t)std::max (0LL, fault.bytes);
                    if (fault.kind == Fault::Kind::dropAfter && offset + length > limit)
                    {
                        if (offset < limit)
                            write (shared->data() + offset, limit - offset);
                        if (fault.stallMs > 0) // holds the short body open before closing
                            std::this_thread::sleep_for (std::chrono::milliseconds (fault.stallMs));
                        return false; // closes the connection short of the announced length
                    }
                    if (fault.kind == Fault::Kind::stall && offset < limit)
                    {
                        return write (shared->data() + offset, std::min (length, limit - offset));
                    }
                    // The write above ends exactly at the limit, so the next call lands here; a
                    // range starting beyond the limit does not stall. Waiting in short steps lets
                    // stop() cut the stall short.
                    if (fault.kind == Fault::Kind::stall && offset == limit)
                    {
                        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds (fault.stallMs);
                        while (std::chrono::steady_clock::now() < until && ! stopping)
                            std::this_thread::sleep_for (std::chrono::milliseconds (20));
                    }
                    // A client that went away ends the response.
                    return write (shared->data() + offset, std::min<size_t> (length, 65536));
                });
        });

    boundPort = wantedPort == 0 ? server->bind_to_any_port ("127.0.0.1") : wantedPort;
    if (wantedPort != 0)
    {
        // Restarting needs the same port, which may not be free again yet: up to 100 tries 50 ms
        // apart, about 5 seconds.
        for (int attempt = 0; attempt < 100 && ! server->bind_to_port ("127.0.0.1", wantedPort); ++attempt)
            std::this_thread::sleep_for (std::chrono::milliseconds (50));
    }
    // The socket is already bound, so the port is known before the thread starts. The raw pointer
    // stays valid because stop() joins the thread before it destroys the server.
    listener = std::thread ([s = server.get()] { s->listen_after_bind(); });
    // httplib's stop() has no effect on a server that is not running yet, and the join after it
    // would then hang, so this waits up to a second for the start.
    for (int i = 0; i < 200 && ! server->is_running(); ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
}

void TestServer::stop()
{
    // Set first so that stalled responses let go of their threads. A second call finds no server
    // and no thread and does nothing, as when the destructor follows setRefusing (true).
    stopping = true;
    if (server != nullptr)
        server->stop();
    if (listener.joinable())
        listener.join();
    server.reset();
}

void TestServer::setRefusing (bool refuse)
{
    // A null server is what marks the refusing state, so repeating a call changes nothing.
    // boundPort outlives stop(), which keeps earlier URLs valid.
    if (refuse && server != nullptr)
        stop();
    else if (! refuse && server == nullptr)
        start (boundPort);
}

void TestServer::addFault (const std::string& path, Fault fault)
{
    const std::lock_guard<std::mutex> guard (lock);
    // A path has one fault at a time; a new one replaces the old along with its remaining count.
    faults[path] = fault;
}

void TestServer::clearFaults()
{
    const std::lock_guard<std::mutex> guard (lock);
    faults.clear();
}

Fault TestServer::takeFault (const std::string& path, long long rangeFrom)
{
    const std::lock_guard<std::mutex> guard (lock);
    auto it = faults.find (path);
    if (it == faults.end() || it->second.times == 0)
        return {};
    // A request for another range leaves the fault in place for the one it is meant for.
    if (it->second.onlyRangeFrom >= 0 && it->second.onlyRangeFrom != rangeFrom)
        return {};
    auto fault = it->second;
    // With times at 2, two matching requests get the fault and the entry then rests at 0; a
    // negative count is not lowered and so does not run out.
    if (it->second.times > 0)
        --it->second.times;
    return fault;
}

int TestServer::requestCount (const std::string& path) const
{
    const std::lock_guard<std::mutex> guard (lock);
    auto it = counts.find (path);
    return it == counts.end() ? 0 : it->second;
}

long long TestServer::bytesSent (const std::string& path) const
{
    const std::lock_guard<std::mutex> guard (lock);
    auto it = sent.find (path);
    return it == sent.end() ? 0 : it->second;
}

std::string TestServer::etagOf (const std::string& body)
{
    // The quotes are part of the ETag syntax. Equal bodies get equal tags within one run;
    // std::hash does not promise the same value in another.
    return "\"" + std::to_string (body.size()) + "-" + std::to_string (std::hash<std::string>{}(body)) + "\"";
}

int TestServer::connectionCount() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return (int)clientPorts.size();
}

std::map<std::string, int> TestServer::requestCounts() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return counts;
}

void TestServer::resetCounts()
{
    const std::lock_guard<std::mutex> guard (lock);
    // Outage requests have their own counter, which this leaves alone, as it does the faults.
    counts.clear();
    sent.clear();
    clientPorts.clear();
}

SilentServer::SilentServer()
{
    socketFd = testSockets::make();
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    // Port 0 lets the kernel choose; getsockname() reads the choice back.
    address.sin_port = 0;
    ::bind (socketFd, reinterpret_cast<sockaddr*> (&address), sizeof (address));
    ::listen (socketFd, 64); // never accepted: requests go unanswered
    socklen_t length = sizeof (address);
    ::getsockname (socketFd, reinterpret_cast<sockaddr*> (&address), &length);
    boundPort = ntohs (address.sin_port);
}

SilentServer::~SilentServer() { ::close (socketFd); }

FlakyLink::FlakyLink (int port) : serverPort (port)
{
    listenFd = testSockets::make();
    int yes = 1;
    ::setsockopt (listenFd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof (yes));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    ::bind (listenFd, reinterpret_cast<sockaddr*> (&address), sizeof (address));
    ::listen (listenFd, 64);
    socklen_t length = sizeof (address);
    ::getsockname (listenFd, reinterpret_cast<sockaddr*> (&address), &length);
    boundPort = ntohs (address.sin_port);

    // Started last, once the socket listens and the port is known. Finished relay threads stay in
    // the list until the destructor joins them.
    acceptor = std::thread (
        [this]
        {
            while (! stopping)
            {
                const int client = testSockets::accept (listenFd);
                if (client < 0)
                    break;
                const std::lock_guard<std::mutex> guard (lock);
                relays.emplace_back ([this, client] { serve (client); });
            }
        });
}

FlakyLink::~FlakyLink()
{
    // Closing the socket ends the acceptor's loop. Joining it first means no relay can be added
    // any more, so the list is walked without the lock.
    stopping = true;
    ::shutdown (listenFd, SHUT_RDWR);
    ::close (listenFd);
    acceptor.join();
    for (auto& r : relays)
        r.join();
}

void FlakyLink::cutNext (const std::string& path, long long bytes)
{
    const std::lock_guard<std::mutex> guard (lock);
    // Cuts for a path queue up, one per request in the order given. A cut of 0 closes the
    // connection without sending a byte.
    cuts[path].push_back (bytes);
}

int FlakyLink::cutsLeft() const
{
    const std::lock_guard<std::mutex> guard (lock);
    int n = 0;
    for (auto& [path, list] : cuts)
        n += (int)list.size();
    return n;
}

void FlakyLink::serve (int client)
{
    // Bounds each receive to 5 seconds, so a silent peer cannot keep the destructor waiting for
    // this thread forever.
    timeval timeout{ 5, 0 };
    ::setsockopt (client, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof (timeout));

    // One request a connection: the server behind closes after each response.
    std::string request;
    char buffer[65536];
    while (request.find ("\r\n\r\n") == std::string::npos)
    {
        const auto n = ::recv (client, buffer, sizeof (buffer), 0);
        if (n <= 0)
        {
            ::close (client);
            return;
        }
        request.append (buffer, (size_t)n);
    }
    // In "GET /a.bin HTTP/1.1" the first space is at 3, so the path runs from 4 to the next space:
    // "/a.bin". A query string would be part of it.
    const auto start = request.find (' ') + 1;
    const auto path = request.substr (start, request.find (' ', start) - start);
    long long limit = -1;
    {
        const std::lock_guard<std::mutex> guard (lock);
        auto& list = cuts[path];
        if (! list.empty())
        {
            // Taken before the server is contacted, so the cut is spent even if that connection
            // fails.
            limit = list.front();
            list.erase (list.begin());
        }
    }

    const int upstream = testSockets::make();
    ::setsockopt (upstream, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof (timeout));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    address.sin_port = htons ((uint16_t)serverPort);
    if (::connect (upstream, reinterpret_cast<sockaddr*> (&address), sizeof (address)) == 0 &&
        ::send (upstream, request.data(), request.size(), testSockets::sendFlags) == (ssize_t)request.size())
    {
        long long relayed = 0;
        for (;;)
        {
            auto n = ::recv (upstream, buffer, sizeof (buffer), 0);
            if (n <= 0)
                break;
            // Trims the block that crosses the limit: with a limit of 1000, 900 relayed and 400
            // received, 100 more are sent. A response shorter than the limit passes whole.
            if (limit >= 0 && relayed + n > limit)
                n = (ssize_t)(limit - relayed);
            if (n > 0 && ::send (client, buffer, (size_t)n, testSockets::sendFlags) != n)
                break;
            relayed += n;
            if (limit >= 0 && relayed >= limit)
                break; // the link drops here
        }
    }
    ::close (upstream);
    ::close (client);
}
