#include <gtest/gtest.h>
#include <httplib.h>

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
