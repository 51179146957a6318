#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

/** An HTTP proxy on 127.0.0.1 that tunnels with CONNECT only, as company and school proxies do
    for HTTPS, and counts the tunnels it made. One thread per tunnel; all end with it. */
class ConnectProxy
{
public:
    ConnectProxy();
    ~ConnectProxy();

    /** "http://127.0.0.1:<port>" */
    std::string url() const;
    int tunnels() const { return tunnelCount.load(); }

private:
    void acceptLoop();
    void tunnel (int client);

    int listener = -1, port = 0;
    std::atomic<bool> stopping{ false };
    std::atomic<int> tunnelCount{ 0 };
    std::mutex lock;
    std::vector<std::thread> threads;
    std::vector<int> sockets; // open client and server sockets, shut down at the end
    std::thread acceptor;
};
