#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <curl/curl.h>
#include <dirent.h>
#include <fcntl.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "TestHelpers.h"
#include "TestServer.h"

// The faults the other tests rely on really happen on the wire.
TEST (TestServerFaults, EachFaultHappensOnTheWire)
{
    TempFolder temp;
    const std::string body (100000, 'x');
    temp.file ("file.bin").replaceWithText (body);
    TestServer server (temp.path().toStdString());
    httplib::Client client ("127.0.0.1", server.port());
    client.set_read_timeout (5, 0);

    auto plain = client.Get ("/file.bin");
    ASSERT_TRUE (plain);
    EXPECT_EQ (plain->status, 200);
    EXPECT_EQ (plain->body.size(), body.size());
    EXPECT_EQ (plain->get_header_value ("Content-Length"), std::to_string (body.size()));

    server.addFault ("/file.bin", { Fault::Kind::errorStatus, 500, 0, 0, 1 });
    auto error = client.Get ("/file.bin");
    ASSERT_TRUE (error);
    EXPECT_EQ (error->status, 500);
    EXPECT_NE (error->body, body);

    server.addFault ("/file.bin", { Fault::Kind::noLength, 0, 0, 0, 1 });
    auto noLength = client.Get ("/file.bin");
    ASSERT_TRUE (noLength);
    EXPECT_FALSE (noLength->has_header ("Content-Length"));
    EXPECT_EQ (noLength->body, body);

    server.addFault ("/file.bin", { Fault::Kind::dropAfter, 0, 1000, 0, 1 });
    auto dropped = client.Get ("/file.bin");
    EXPECT_FALSE (dropped) << "the body ends before its announced length";

    server.addFault ("/file.bin", { Fault::Kind::stall, 0, 1000, 1500, 1 });
    const auto start = std::chrono::steady_clock::now();
    auto stalled = client.Get ("/file.bin");
    ASSERT_TRUE (stalled);
    EXPECT_EQ (stalled->body, body);
    EXPECT_GE (std::chrono::steady_clock::now() - start, std::chrono::milliseconds (1400));

    auto afterFaults = client.Get ("/file.bin");
    ASSERT_TRUE (afterFaults);
    EXPECT_EQ (afterFaults->status, 200) << "a fault lasts for as many requests as it says";
    EXPECT_EQ (server.requestCount ("/file.bin"), 6);

    server.setRefusing (true);
    httplib::Client refused ("127.0.0.1", server.port());
    EXPECT_FALSE (refused.Get ("/file.bin"));
    server.setRefusing (false);
    httplib::Client again ("127.0.0.1", server.port());
    auto back = again.Get ("/file.bin");
    ASSERT_TRUE (back);
    EXPECT_EQ (back->status, 200);
}

// The server's sockets are numbers the program's own files take next. Under ThreadSanitizer a
// number the server used and closed must be free for any thread to take again (a part file's
// dup, a folder opened and closed) without a report; the sanitizer sees the server close them
// only when it sees the server's calls at all.
TEST (TestServerFaults, NumbersItsSocketsHadAreFreeForAnyThread)
{
    if (! testCertificate().existsAsFile())
        GTEST_SKIP() << "run scripts/setup-test-ca.sh first";
    TempFolder temp;
    temp.file ("file.bin").replaceWithText (juce::String::repeatedString ("x", 100000));
    TestServer server (temp.path().toStdString(), testCertificate().getFullPathName().toStdString(),
                       testCertificateKey().getFullPathName().toStdString());

    // A thread with nothing in common with the server's threads after it starts (the flag is
    // relaxed: no ordering).
    std::atomic<bool> go{ false };
    int taken = 0;
    std::thread taker (
        [&]
        {
            for (int i = 0; i < 500 && ! go.load (std::memory_order_relaxed); ++i)
                std::this_thread::sleep_for (std::chrono::milliseconds (20));
            const int base = ::open ("/dev/null", O_RDONLY | O_CLOEXEC);
            std::vector<int> copies;
            for (int i = 0; i < 200; ++i)
                copies.push_back (::dup (base));
            for (int fd : copies)
            {
                taken += fd >= 0 ? 1 : 0;
                ::close (fd);
            }
            ::close (base);
            std::vector<DIR*> folders;
            for (int i = 0; i < 200; ++i)
                folders.push_back (::opendir (temp.path().toRawUTF8()));
            for (auto* folder : folders)
                if (folder != nullptr)
                {
                    ++taken;
                    ::closedir (folder);
                }
        });

    const auto url = server.baseUrl() + "/file.bin";
    for (int i = 0; i < 6; ++i)
    {
        CURL* easy = curl_easy_init();
        curl_easy_setopt (easy, CURLOPT_URL, url.c_str());
        curl_easy_setopt (
            easy, CURLOPT_WRITEFUNCTION, +[] (char*, size_t size, size_t count, void*) { return size * count; });
        EXPECT_EQ (curl_easy_perform (easy), CURLE_OK);
        curl_easy_cleanup (easy);
    }
    std::this_thread::sleep_for (std::chrono::milliseconds (300)); // the server closes its side
    go.store (true, std::memory_order_relaxed);
    taker.join();
    EXPECT_EQ (taken, 400);
    EXPECT_EQ (server.requestCount ("/file.bin"), 6);
}
