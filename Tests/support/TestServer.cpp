#include "TestServer.h"

#include <httplib.h>

#include <chrono>
#include <fstream>
#include <sstream>

namespace
{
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

TestServer::TestServer (std::string rootFolder, std::string certFile, std::string keyFile)
    : root (std::move (rootFolder)), cert (std::move (certFile)), key (std::move (keyFile))
{
    start (0);
}

TestServer::~TestServer() { stop(); }

std::string TestServer::baseUrl() const
{
    return (cert.empty() ? "http://127.0.0.1:" : "https://localhost:") + std::to_string (boundPort);
}

void TestServer::start (int wantedPort)
{
    if (cert.empty())
        server = std::make_unique<httplib::Server>();
    else
        server = std::make_unique<httplib::SSLServer> (cert.c_str(), key.c_str());

    stopping = false;
    server->set_keep_alive_max_count (1); // one request a connection: nothing lingers at stop
    server->Get (
        ".*",
        [this] (const httplib::Request& request, httplib::Response& response)
        {
            const auto path = request.path;
            {
                const std::lock_guard<std::mutex> guard (lock);
                ++counts[path];
            }

            std::string body;
            if (path.find ("..") != std::string::npos || ! readWholeFile (root + path, body))
            {
                response.status = 404;
                response.set_content ("not found", "text/plain");
                return;
            }

            const auto fault = takeFault (path);
            auto shared = std::make_shared<std::string> (std::move (body));
            const auto size = shared->size();

            switch (fault.kind)
            {
                case Fault::Kind::errorStatus:
                    response.status = fault.status;
                    response.set_content ("<html>error " + std::to_string (fault.status) + "</html>", "text/html");
                    return;

                case Fault::Kind::noLength:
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

                case Fault::Kind::dropAfter:
                case Fault::Kind::stall:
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
                [this, shared, fault] (size_t offset, size_t length, httplib::DataSink& sink)
                {
                    const auto limit = (size_t)std::max (0LL, fault.bytes);
                    if (fault.kind == Fault::Kind::dropAfter && offset + length > limit)
                    {
                        if (offset < limit)
                            sink.write (shared->data() + offset, limit - offset);
                        if (fault.stallMs > 0) // holds the short body open before closing
                            std::this_thread::sleep_for (std::chrono::milliseconds (fault.stallMs));
                        return false; // closes the connection short of the announced length
                    }
                    if (fault.kind == Fault::Kind::stall && offset < limit)
                    {
                        return sink.write (shared->data() + offset, std::min (length, limit - offset));
                    }
                    if (fault.kind == Fault::Kind::stall && offset == limit)
                    {
                        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds (fault.stallMs);
                        while (std::chrono::steady_clock::now() < until && ! stopping)
                            std::this_thread::sleep_for (std::chrono::milliseconds (20));
                    }
                    // A client that went away ends the response.
                    return sink.write (shared->data() + offset, std::min<size_t> (length, 65536));
                });
        });

    boundPort = wantedPort == 0 ? server->bind_to_any_port ("127.0.0.1") : wantedPort;
    if (wantedPort != 0)
    {
        for (int attempt = 0; attempt < 100 && ! server->bind_to_port ("127.0.0.1", wantedPort); ++attempt)
            std::this_thread::sleep_for (std::chrono::milliseconds (50));
    }
    listener = std::thread ([s = server.get()] { s->listen_after_bind(); });
    for (int i = 0; i < 200 && ! server->is_running(); ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
}

void TestServer::stop()
{
    stopping = true;
    if (server != nullptr)
        server->stop();
    if (listener.joinable())
        listener.join();
    server.reset();
}

void TestServer::setRefusing (bool refuse)
{
    if (refuse && server != nullptr)
        stop();
    else if (! refuse && server == nullptr)
        start (boundPort);
}

void TestServer::addFault (const std::string& path, Fault fault)
{
    const std::lock_guard<std::mutex> guard (lock);
    faults[path] = fault;
}

void TestServer::clearFaults()
{
    const std::lock_guard<std::mutex> guard (lock);
    faults.clear();
}

Fault TestServer::takeFault (const std::string& path)
{
    const std::lock_guard<std::mutex> guard (lock);
    auto it = faults.find (path);
    if (it == faults.end() || it->second.times == 0)
        return {};
    auto fault = it->second;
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

std::map<std::string, int> TestServer::requestCounts() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return counts;
}

void TestServer::resetCounts()
{
    const std::lock_guard<std::mutex> guard (lock);
    counts.clear();
}
