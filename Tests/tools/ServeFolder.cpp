// Serves a folder on 127.0.0.1 with the test server until killed; prints its base URL.
#include "TestServer.h"

#include <chrono>
#include <iostream>
#include <thread>

int main (int argc, char** argv)
{
    if (argc < 2)
        return 2;
    TestServer server (argv[1]);
    std::cout << server.baseUrl() << std::endl;
    for (;;)
        std::this_thread::sleep_for (std::chrono::seconds (1));
}
