#pragma once

#include <atomic>
#include <map>
#include <set>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace httplib
{
class Server;
}

/** How the server misbehaves for one path. */
struct Fault
{
    enum class Kind
    {
        none,
        errorStatus, // answers with `status` and a small error page
        dropAfter,   // announces the whole length, sends `bytes`, waits `stallMs`, closes the connection
        noLength,    // sends the body without announcing its length
        closeEnded,  // sends the body neither with a length nor in chunks, and closes the
                     // connection after `bytes` of it (0: all of it), cleanly
        stall,       // sends `bytes`, then nothing for `stallMs`, then the rest
        ignoreRange, // answers a Range request with 200 and the whole body
        corruptByte, // the whole body with the byte at offset `bytes` changed
        otherNode,   // another server behind the same name: its own ETag, so an If-Range naming
                     // the first one's gets the whole body (200)
    };
    Kind kind = Kind::none;
    int status = 404;
    long long bytes = 0;
    int stallMs = 0;
    int times = 1;                // how many requests get the fault; -1 for every request
    long long onlyRangeFrom = -1; // only a request for a range that starts here gets it
    bool announcesRanges = false; // ignoreRange: still says "Accept-Ranges: bytes", as a broken server may
};

/** A web server on 127.0.0.1 (any free port) that serves a folder, counts the requests per
    path, and injects faults per path. HTTP, or HTTPS with a given certificate. */
class TestServer
{
public:
    /** keepAlive: a connection serves many requests, as real servers do (by default each
        serves one, so that nothing lingers at stop). */
    explicit TestServer (std::string rootFolder, std::string certFile = {}, std::string keyFile = {},
                         bool keepAlive = false);
    ~TestServer();

    int port() const { return boundPort; }
    std::string baseUrl() const;

    void addFault (const std::string& path, Fault fault);
    void clearFaults();
    int requestCount (const std::string& path) const;
    long long bytesSent (const std::string& path) const; // body bytes written for the path

    /** The strong validator the server sends for a body. */
    static std::string etagOf (const std::string& body);
    std::map<std::string, int> requestCounts() const;
    /** Connections that carried at least one request since the counts were last reset. */
    int connectionCount() const;
    void resetCounts();

    /** Answers every request with this status (an outage), or serves again with 0. */
    void setOutage (int status) { outageStatus.store (status); }
    /** Requests answered during outages so far. */
    int outageRequestCount() const { return outageRequests.load(); }

    /** Stops listening (connections are refused) or listens again on the same port. */
    void setRefusing (bool refuse);

private:
    void start (int wantedPort);
    void stop();
    Fault takeFault (const std::string& path, long long rangeFrom);

    std::string root, cert, key;
    bool keepAlive = false;
    std::set<int> clientPorts;
    std::unique_ptr<httplib::Server> server;
    std::thread listener;
    int boundPort = 0;
    mutable std::mutex lock;
    std::map<std::string, Fault> faults;
    std::map<std::string, int> counts;
    std::map<std::string, long long> sent;
    std::atomic<bool> stopping{ false };
    std::atomic<int> outageStatus{ 0 }, outageRequests{ 0 };
};

/** A port on 127.0.0.1 that takes connections (the kernel completes them) and never answers. */
class SilentServer
{
public:
    SilentServer();
    ~SilentServer();
    int port() const { return boundPort; }

private:
    int socketFd = -1;
    int boundPort = 0;
};

/** A TCP relay on 127.0.0.1 in front of a server, that cuts chosen responses: for a path, the
    next request's response is cut after a given number of bytes (status line and headers
    included), as a link that drops connections would. */
class FlakyLink
{
public:
    explicit FlakyLink (int serverPort);
    ~FlakyLink();
    int port() const { return boundPort; }
    std::string baseUrl() const { return "http://127.0.0.1:" + std::to_string (boundPort); }

    /** The next response for this path ends after `bytes` bytes. */
    void cutNext (const std::string& path, long long bytes);
    int cutsLeft() const;

private:
    void serve (int client);
    int serverPort, listenFd = -1, boundPort = 0;
    std::thread acceptor;
    std::atomic<bool> stopping{ false };
    mutable std::mutex lock;
    std::map<std::string, std::vector<long long>> cuts;
    std::vector<std::thread> relays;
};
