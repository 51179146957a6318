#include <gtest/gtest.h>

#include "Fixtures.h"
#include "net/ConnectionPool.h"
#include "net/TransferLanes.h"
#include "net/Transfer.h"

#include <functional>

TEST (ConnectionPool, GrowsWhileTheTotalRateGrowsAndStaysWhenItStops)
{
    struct Case
    {
        const char* link;
        std::function<double (int connections)> bytesPerSecond;
        int running; // transfers in flight throughout
        int expected;
    };
    const double stream = 2.5e6; // what one connection carries where each is held to a rate
    const Case cases[] = {
        { "each connection held to a rate", [&] (int c) { return stream * c; }, 8, 8 },
        { "the shared line is the limit from the start", [] (int) { return 25e6; }, 8, 3 },
        { "the line fills at five connections", [&] (int c) { return stream * juce::jmin (c, 5); }, 8, 6 },
        { "too few transfers to tell (a phase boundary)", [&] (int c) { return stream * c; }, 1, 2 },
    };
    for (const auto& c : cases)
    {
        ConnectionPool pool (2, 8);
        double bytes = 0;
        // One minute of a run, judged every 100 ms as the transfer threads do.
        for (juce::uint32 t = 0; t <= 60000; t += 100)
        {
            bytes += c.bytesPerSecond (pool.wanted()) * 0.1;
            pool.observe (t, (juce::int64)bytes, c.running);
        }
        EXPECT_EQ (pool.wanted(), c.expected) << c.link;
    }
}

// The streams of one big file go to lanes (so connections) of their own while the pool has
// any: on one HTTP/2 connection they would share its rate instead of adding to it.
TEST (TransferLanes, AFilesStreamsGoToLanesThatDoNotCarryItYet)
{
    struct Case
    {
        const char* what;
        std::vector<int> loads;
        std::vector<bool> avoided;
        int expected;
    } cases[] = {
        { "the least busy", { 3, 1, 2 }, { false, false, false }, 1 },
        { "a tie goes to the first", { 2, 1, 1 }, { false, false, false }, 1 },
        { "a new lane, but it carries the file", { 4, 3, 0 }, { false, false, true }, 1 },
        { "every idle lane carries the file", { 0, 5, 0, 6 }, { true, false, true, false }, 1 },
        { "every lane carries the file", { 2, 1, 3 }, { true, true, true }, 1 },
        { "one lane", { 7 }, { true }, 0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (TransferLanes::choose (c.loads, c.avoided), c.expected) << c.what;
}

// A server that keeps connections open (as real ones do) sees the program's connections reused
// from file to file: a new connection costs round trips and, over TLS, a handshake.
TEST (ConnectionPool, ConnectionsAreReusedBetweenFiles)
{
    SettingsScope scope;
    TempFolder temp;
    const int files = 40;
    std::vector<std::string> bodies;
    juce::StringArray names;
    for (int i = 0; i < files; ++i)
    {
        names.add (juce::String::fromUTF8 ("Streicher \xc3\xa4 sul tasto/Violine \xc3\xa9 ") + juce::String (i) +
                   ".dat");
        juce::Random random (i);
        std::string body ((size_t)(20000 + random.nextInt (200000)), '\0');
        for (auto& ch : body)
            ch = (char)random.nextInt (256);
        auto file = temp.file ("www/" + names.getReference (i));
        file.getParentDirectory().createDirectory();
        file.replaceWithData (body.data(), body.size());
        bodies.push_back (std::move (body));
    }
    TestServer server (temp.file ("www").getFullPathName().toStdString(), {}, {}, true);
    temp.file ("out").createDirectory();

    // Five in flight at a time, as a run keeps them.
    std::vector<std::unique_ptr<Transfer>> inFlight;
    int next = 0, done = 0;
    const auto deadline = juce::Time::getMillisecondCounter() + 60000;
    while (done < files && juce::Time::getMillisecondCounter() < deadline)
    {
        while ((int)inFlight.size() < 5 && next < files)
        {
            const auto url = juce::String (server.baseUrl()) + "/" +
                             juce::URL::addEscapeChars (names[next], false).replace ("%2F", "/").replace ("+", "%20");
            inFlight.push_back (std::make_unique<Transfer> (url, temp.file ("out/" + juce::String (next) + ".part")));
            ++next;
        }
        pumpUntil ([&] { return inFlight.front()->isFinished(); }, 20000);
        ASSERT_TRUE (inFlight.front()->isComplete()) << inFlight.front()->url();
        inFlight.erase (inFlight.begin());
        ++done;
    }
    ASSERT_EQ (done, files);
    for (int i = 0; i < files; ++i)
    {
        juce::MemoryBlock block;
        temp.file ("out/" + juce::String (i) + ".part").loadFileAsData (block);
        EXPECT_EQ (std::string ((const char*)block.getData(), block.getSize()), bodies[(size_t)i]) << i;
    }
    EXPECT_EQ (server.requestCounts().size(), (size_t)files);
    EXPECT_LE (server.connectionCount(), 10) << "files " << files;
}
