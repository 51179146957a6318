#include <gtest/gtest.h>

#include "Fixtures.h"
#include "net/Segments.h"
#include "net/Transfer.h"
#include "record/RunRecord.h"

namespace
{
constexpr juce::int64 segmentAtLeast = 512 * 1024;
constexpr juce::int64 fileSize = 3 * 1024 * 1024 + 12345; // four segments of some 780 KB

juce::int64 totalOf (const std::vector<ByteRange>& ranges)
{
    juce::int64 n = 0;
    for (const auto& r : ranges)
        n += r.end - r.first;
    return n;
}
} // namespace

/** A big package (an accented name with blanks, as the library's are) on a server that keeps
    its connections open and sends ranges, fetched with a small segment size. */
class SegmentedTransfers : public ::testing::Test
{
protected:
    void SetUp() override
    {
        settings().segmentBytesAtLeast = segmentAtLeast;
        juce::Random random (11);
        body.resize ((size_t)fileSize);
        for (auto& c : body)
            c = (char)random.nextInt (256);
        const auto name = juce::String::fromUTF8 ("Bl\xc3\xa4ser Ensemble sul ponticello.zip");
        temp.file ("www/instruments/" + name).getParentDirectory().createDirectory();
        temp.file ("www/instruments/" + name).replaceWithData (body.data(), body.size());
        server = std::make_unique<TestServer> (temp.file ("www").getFullPathName().toStdString(), "", "", true);
        path = "/instruments/" + name.toStdString();
        url = juce::String (server->baseUrl()) + "/instruments/" + juce::URL::addEscapeChars (name, false);
        temp.file ("out").createDirectory();
    }

    std::string contentsOf (const juce::File& f) const
    {
        juce::MemoryBlock block;
        f.loadFileAsData (block);
        return std::string ((const char*)block.getData(), block.getSize());
    }

    /** Waits until the server has stopped counting bytes sent: a response the client broke off
        (a stream that stopped at its segment's end, a transfer killed) may still be counted
        for a moment after the client went. */
    void waitForTheServerToSettle (const std::string& which = {})
    {
        const auto& counted = which.empty() ? path : which;
        for (int i = 0; i < 50; ++i)
        {
            const auto before = server->bytesSent (counted);
            pumpFor ((int)(200 * timeScale()));
            if (server->bytesSent (counted) == before)
                return;
        }
    }

    static bool waitUntilFinished (Transfer& t)
    {
        return pumpUntil ([&] { return t.isFinished(); }, 30000);
    }

    SettingsScope scope;
    TempFolder temp;
    std::string body, path;
    std::unique_ptr<TestServer> server;
    juce::String url;
    juce::File part = temp.file ("out/package.zip.part");
    juce::File finalFile = temp.file ("out/package.zip");
    const std::vector<ByteRange> segments = segmenting::splitOf (fileSize, segmentAtLeast);
};

TEST_F (SegmentedTransfers, ACutInOneSegmentFetchesOnlyTheRestOfThatSegment)
{
    ASSERT_EQ (segments.size(), 4u);
    const auto& third = segments[2];
    const juce::int64 cutAt = third.first + 100000;
    Fault cut{ Fault::Kind::dropAfter, 0, cutAt, 0, 1 };
    cut.onlyRangeFrom = third.first;
    server->addFault (path, cut);

    auto first = std::make_unique<Transfer> (url, part);
    ASSERT_TRUE (waitUntilFinished (*first));
    EXPECT_TRUE (first->hadError()) << "a file with a segment cut short is never complete";
    EXPECT_EQ (server->requestCount (path), 4) << "the whole file, then a Range request for each further segment";
    EXPECT_EQ (server->connectionCount(), 4) << "each segment over a connection of its own";
    const auto from = resumePointAfterStopping (first);
    ASSERT_TRUE (from.segmented && from.canResume());
    ASSERT_EQ (from.missing().size(), 1u);
    EXPECT_EQ (from.missing()[0].first, cutAt);
    EXPECT_EQ (from.missing()[0].end, third.end);

    waitForTheServerToSettle();
    server->resetCounts();
    auto second = std::make_unique<Transfer> (url, part, from);
    ASSERT_TRUE (waitUntilFinished (*second));
    ASSERT_TRUE (second->isComplete());
    EXPECT_EQ (server->requestCount (path), 1);
    EXPECT_EQ (server->bytesSent (path), third.end - cutAt) << "only what the cut segment lacked";
    ASSERT_TRUE (second->placeAs (finalFile));
    EXPECT_TRUE (contentsOf (finalFile) == body);
}

// The file's length comes from the server: one the disk cannot take is a full disk before any
// of it is written (a length beyond any disk would otherwise fill this one first).
TEST_F (SegmentedTransfers, AFileLongerThanTheFreeSpaceIsAFullDiskBeforeAByteIsWritten)
{
    settings().freeBytesOnVolume = fileSize / 2;
    auto first = std::make_unique<Transfer> (url, part);
    ASSERT_TRUE (waitUntilFinished (*first));
    EXPECT_TRUE (first->hadError());
    EXPECT_TRUE (first->diskWasFull());
    EXPECT_EQ (part.getSize(), 0) << "the part file is never sized to the length";
    first.reset();

    settings().freeBytesOnVolume = -1;
    auto second = std::make_unique<Transfer> (url, part);
    ASSERT_TRUE (waitUntilFinished (*second));
    ASSERT_TRUE (second->isComplete());
    ASSERT_TRUE (second->placeAs (finalFile));
    EXPECT_TRUE (contentsOf (finalFile) == body);
}

// A run killed while one segment is still coming: the record holds the segments that were
// whole, and the continued run asks for the others only, the part file's size and the bytes
// the cut segment left notwithstanding.
TEST_F (SegmentedTransfers, AContinuedRunFetchesOnlyTheSegmentsTheRecordLacks)
{
    const auto& last = segments.back();
    Fault stall{ Fault::Kind::stall, 0, last.first + 50000, 20000, 1 };
    stall.onlyRangeFrom = last.first;
    server->addFault (path, stall);

    RunRecord record;
    ASSERT_TRUE (record.begin (temp.folder, { false, "/x/solVarine2 Premium", 1.0, 2.0, true }));
    const juce::String relative ("out/package.zip.part");
    auto running = std::make_unique<Transfer> (url, part);
    ASSERT_TRUE (pumpUntil ([&] { return totalOf (running->completedSegments()) == last.first; }, 20000));
    // What the run's tick notes.
    const auto identity = running->diskIdentity();
    ASSERT_TRUE (identity.segmented);
    record.notePartIdentity (relative, { identity.totalLength, identity.validator, true, {} });
    for (const auto& piece : running->completedSegments())
        record.notePiece (relative, piece.first, piece.end);
    running.reset(); // the kill: the stalled segment's first bytes stay in the part file
    ASSERT_GT (part.getSize(), last.first) << "the cut segment's first bytes are in the part file";

    RunRecord continued;
    ASSERT_TRUE (continued.resume (temp.folder));
    const auto known = continued.partIdentity (relative);
    ASSERT_TRUE (known && known->segmented);
    ResumePoint from{ 0, known->totalLength, known->validator, true, {}, {} };
    for (const auto& [a, b] : known->pieces)
        from.have.push_back ({ a, b });
    ASSERT_EQ (from.missing().size(), 1u);
    EXPECT_TRUE (from.missing()[0] == last);

    server->clearFaults();
    waitForTheServerToSettle();
    server->resetCounts();
    auto next = std::make_unique<Transfer> (url, part, from);
    ASSERT_TRUE (waitUntilFinished (*next));
    ASSERT_TRUE (next->isComplete());
    EXPECT_TRUE (next->wasResumed());
    EXPECT_EQ (server->requestCount (path), 1);
    EXPECT_EQ (server->bytesSent (path), last.end - last.first);
    ASSERT_TRUE (next->placeAs (finalFile));
    EXPECT_TRUE (contentsOf (finalFile) == body);
}

// A big file whose streams are cut on two attempts in a row: the attempt that continues the
// segments still knows they are segments (its size says nothing), so the third attempt fetches
// what is missing and the file is exact, never the last byte of a file full of holes.
TEST_F (SegmentedTransfers, AFileCutOnTwoAttemptsInARowStillComesExact)
{
    ASSERT_EQ (segments.size(), 4u);
    const auto& third = segments[2];
    const juce::int64 firstCut = third.first + 100000, secondCut = firstCut + 70000;
    Fault cut{ Fault::Kind::dropAfter, 0, firstCut, 0, 1 };
    cut.onlyRangeFrom = third.first;
    server->addFault (path, cut);

    auto first = std::make_unique<Transfer> (url, part);
    ASSERT_TRUE (waitUntilFinished (*first));
    ASSERT_TRUE (first->hadError());
    const auto afterFirst = resumePointAfterStopping (first);
    ASSERT_TRUE (afterFirst.segmented && afterFirst.canResume());

    Fault cutAgain{ Fault::Kind::dropAfter, 0, secondCut, 0, 1 };
    cutAgain.onlyRangeFrom = firstCut;
    server->addFault (path, cutAgain);
    waitForTheServerToSettle();
    auto second = std::make_unique<Transfer> (url, part, afterFirst);
    EXPECT_TRUE (second->diskIdentity().segmented) << "what the run's tick writes into the record";
    ASSERT_TRUE (waitUntilFinished (*second));
    ASSERT_TRUE (second->hadError());
    EXPECT_TRUE (second->diskIdentity().segmented);
    const auto afterSecond = resumePointAfterStopping (second);
    ASSERT_TRUE (afterSecond.segmented && afterSecond.canResume());
    ASSERT_EQ (afterSecond.missing().size(), 1u);
    EXPECT_EQ (afterSecond.missing()[0].first, secondCut);
    EXPECT_EQ (afterSecond.missing()[0].end, third.end);

    waitForTheServerToSettle();
    server->resetCounts();
    auto last = std::make_unique<Transfer> (url, part, afterSecond);
    ASSERT_TRUE (waitUntilFinished (*last));
    ASSERT_TRUE (last->isComplete());
    EXPECT_EQ (server->bytesSent (path), third.end - secondCut) << "only the rest of the twice-cut segment";
    ASSERT_TRUE (last->placeAs (finalFile));
    EXPECT_TRUE (contentsOf (finalFile) == body);
}

TEST_F (SegmentedTransfers, AServerThatRefusesRangesStillGivesTheFileWholeInOneStream)
{
    struct Case
    {
        const char* server;
        bool announcesRanges; // says it takes them, then answers every range with the whole file
        int attempts;         // the second starts over, as one stream
    };
    const Case cases[] = { { "does not take ranges and says so", false, 1 },
                           { "says it takes ranges but does not", true, 2 } };
    for (const auto& c : cases)
    {
        Segments::serverRefusesRanges.store (false);
        part.deleteFile();
        server->resetCounts();
        Fault refuse{ Fault::Kind::ignoreRange, 0, 0, 0, -1 };
        refuse.announcesRanges = c.announcesRanges;
        server->addFault (path, refuse);

        ResumePoint from;
        std::unique_ptr<Transfer> t;
        for (int attempt = 1; attempt <= c.attempts; ++attempt)
        {
            t = std::make_unique<Transfer> (url, part, from);
            ASSERT_TRUE (waitUntilFinished (*t)) << c.server;
            if (attempt < c.attempts)
            {
                EXPECT_TRUE (t->hadError()) << c.server;
                from = resumePointAfterStopping (t);
                EXPECT_FALSE (from.canResume()) << c.server << ": a refused range starts over";
            }
        }
        ASSERT_TRUE (t->isComplete()) << c.server;
        EXPECT_FALSE (t->diskIdentity().segmented) << c.server;
        EXPECT_EQ (server->requestCount (path), c.announcesRanges ? 4 + 1 : 1) << c.server;
        ASSERT_TRUE (t->placeAs (finalFile));
        EXPECT_TRUE (contentsOf (finalFile) == body) << c.server;
        server->clearFaults();
    }
}

// A package (unpacked once here, so not synced whole) asks for its first piece only: a big one
// gets the rest over further streams and no byte of it is sent twice, where a response asked
// for whole goes on past the piece's end (up to the flow-control window over HTTP/2) after the
// stream has stopped taking it.
TEST_F (SegmentedTransfers, APackageAsksForItsFirstPieceAndNoByteComesTwice)
{
    struct Case
    {
        const char* package;
        juce::int64 size;
        bool serverTakesRanges;
        int attempts, requests;
        bool segmented;
    };
    const Case cases[] = {
        { "big", fileSize, true, 1, 4, true },
        { "smaller than a piece", segmentAtLeast / 3, true, 1, 1, false },
        { "empty", 0, true, 2, 2, false }, // no first bytes to send (416): asked for whole
        { "big, on a server that does not take ranges", fileSize, false, 1, 1, false },
    };
    for (const auto& c : cases)
    {
        Segments::serverRefusesRanges.store (false);
        const auto name = juce::String::fromUTF8 ("instruments/Fl\xc3\xbbte alto ") + c.package + ".zip";
        std::string content ((size_t)c.size, '\0');
        juce::Random random (c.size);
        for (auto& ch : content)
            ch = (char)random.nextInt (256);
        temp.file ("www/" + name).replaceWithData (content.data(), content.size());
        temp.file ("www/" + name).create(); // no data deletes the file: the empty one is made anew
        const auto where = "/" + name.toStdString();
        if (! c.serverTakesRanges)
            server->addFault (where, { Fault::Kind::ignoreRange, 0, 0, 0, -1 });
        const auto address = juce::String (server->baseUrl()) + "/" + juce::URL::addEscapeChars (name, false);
        server->resetCounts();
        part.deleteFile();

        std::unique_ptr<Transfer> t;
        ResumePoint from;
        for (int attempt = 1; attempt <= c.attempts; ++attempt)
        {
            t = std::make_unique<Transfer> (address, part, from, nullptr, 0, false);
            ASSERT_TRUE (waitUntilFinished (*t)) << c.package;
            if (attempt < c.attempts)
                from = resumePointAfterStopping (t);
        }
        ASSERT_TRUE (t->isComplete()) << c.package;
        EXPECT_EQ (t->diskIdentity().segmented, c.segmented) << c.package;
        EXPECT_EQ (server->requestCount (where), c.requests) << c.package;
        waitForTheServerToSettle (where);
        EXPECT_EQ (server->bytesSent (where), c.size) << c.package << ": every byte sent once";
        EXPECT_FALSE (Segments::serverRefusesRanges.load()) << c.package << ": nothing was asked that it refused";
        ASSERT_TRUE (t->placeAs (finalFile));
        EXPECT_TRUE (contentsOf (finalFile) == content) << c.package;
        server->clearFaults();
    }
    Segments::serverRefusesRanges.store (false);
}

// Servers behind one name that name a file by different validators (nodes of a CDN): a further
// stream that reaches the other one gets the whole file (200) instead of its range, on every
// attempt. The next attempt asks for the file whole, over one stream, and ends.
TEST_F (SegmentedTransfers, AFileWhoseStreamsMeetAnotherValidatorComesWholeOnTheNextAttempt)
{
    for (const bool package : { true, false })
    {
        // A file of its own for each kind: the first is asked for whole from then on.
        const auto name = juce::String::fromUTF8 (package ? "instruments/Cor anglais \xc3\xa0 deux.zip"
                                                          : "sounds/Cor anglais \xc3\xa0 deux.dat");
        temp.file ("www/" + name).getParentDirectory().createDirectory();
        temp.file ("www/" + name).replaceWithData (body.data(), body.size());
        const auto where = "/" + name.toStdString();
        const auto address = juce::String (server->baseUrl()) + "/" + juce::URL::addEscapeChars (name, false);
        const auto further =
            package ? segmenting::splitAfterFirstPiece (fileSize, segmentAtLeast, segmentAtLeast)[1] : segments[1];
        Fault otherNode{ Fault::Kind::otherNode, 0, 0, 0, -1 };
        otherNode.onlyRangeFrom = further.first;
        server->addFault (where, otherNode);
        part.deleteFile();

        auto first = std::make_unique<Transfer> (address, part, ResumePoint{}, nullptr, 0, ! package);
        ASSERT_TRUE (waitUntilFinished (*first));
        EXPECT_TRUE (first->hadError()) << "a segment of another file is never written";
        const auto from = resumePointAfterStopping (first);

        waitForTheServerToSettle (where);
        server->resetCounts();
        auto second = std::make_unique<Transfer> (address, part, from, nullptr, 0, ! package);
        ASSERT_TRUE (waitUntilFinished (*second));
        ASSERT_TRUE (second->isComplete()) << (package ? "package" : "sound file");
        EXPECT_FALSE (second->diskIdentity().segmented);
        EXPECT_EQ (server->requestCount (where), 1);
        EXPECT_FALSE (Segments::serverRefusesRanges.load()) << "other files still come in segments";
        ASSERT_TRUE (second->placeAs (finalFile));
        EXPECT_TRUE (contentsOf (finalFile) == body);
        server->clearFaults();
        finalFile.deleteFile();
    }
}

// What the record says of a part file written in segments, read back by a continued run: only
// the pieces noted since its last identity, nothing once it was forgotten (about to be written
// from its start), and never a size-based resume for it.
TEST (SegmentRecord, PiecesHoldOnlyForTheIdentityTheyWereNotedWith)
{
    TempFolder temp;
    const juce::String path = juce::String::fromUTF8 ("data/groups/Bl\xc3\xa4ser/Horn \xc3\xa0 4.zip.part");
    const RunRecord::PartIdentity segmented{ 40000000, "\"e-1\"", true, {} };
    struct Case
    {
        const char* story;
        std::function<void (RunRecord&)> write;
        bool known, isSegmented;
        std::vector<std::pair<juce::int64, juce::int64>> pieces;
    };
    const Case cases[] = {
        { "two whole segments",
          [&] (RunRecord& r)
          {
              r.notePartIdentity (path, segmented);
              r.notePiece (path, 0, 10000000);
              r.notePiece (path, 20000000, 30000000);
              r.notePiece (path, 0, 10000000); // noted already: no second line
          },
          true,
          true,
          { { 0, 10000000 }, { 20000000, 30000000 } } },
        { "a new identity (the file changed on the server)",
          [&] (RunRecord& r)
          {
              r.notePartIdentity (path, segmented);
              r.notePiece (path, 0, 10000000);
              r.notePartIdentity (path, { 40000000, "\"e-2\"", true, {} });
          },
          true,
          true,
          {} },
        { "forgotten before it is written anew",
          [&] (RunRecord& r)
          {
              r.notePartIdentity (path, segmented);
              r.notePiece (path, 0, 10000000);
              r.forgetPart (path);
          },
          false,
          false,
          {} },
        { "a piece for a file not written in segments is not taken",
          [&] (RunRecord& r)
          {
              r.notePartIdentity (path, { 40000000, "\"e-1\"", false, {} });
              r.notePiece (path, 0, 10000000);
          },
          true,
          false,
          {} },
    };
    for (const auto& c : cases)
    {
        const auto folder = temp.file (c.story);
        folder.createDirectory();
        {
            RunRecord record;
            ASSERT_TRUE (record.begin (folder, { false, "/x/solVarine2 Premium", 1.0, 2.0, true }));
            c.write (record);
        }
        RunRecord continued;
        ASSERT_TRUE (continued.resume (folder)) << c.story;
        const auto known = continued.partIdentity (path);
        ASSERT_EQ (known.has_value(), c.known) << c.story;
        if (! known)
            continue;
        EXPECT_EQ (known->segmented, c.isSegmented) << c.story;
        EXPECT_EQ (known->pieces, c.pieces) << c.story;
    }
}

// Ranges a record names are outside input (a file on disk): past the file's end they are
// nothing to continue after, and what is asked for again lies inside the file. Found by the
// Segments fuzzer: two ranges past the end of a file gave a missing range that ends before it
// begins (2500-1000 in a file of 1000 bytes), asked for as such.
TEST (SegmentRecord, WhatAResumeAsksForLiesInsideTheFileWhateverTheRecordNamed)
{
    const struct
    {
        const char* story;
        std::vector<ByteRange> have, cut;
        std::vector<ByteRange> missing;
    } cases[] = {
        { "the fuzzer's input", { { 10, 20 }, { -1586, 1895 } }, { { 3000, 3500 } }, {} },
        { "every range past the end", { { 2000, 2500 }, { 3000, 3500 } }, {}, { { 0, 1000 } } },
        { "one across the end", { { 900, 1200 } }, {}, { { 0, 900 } } },
        { "one before the start", { { -50, 100 } }, {}, { { 100, 1000 } } },
    };
    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.story);
        ResumePoint resume;
        resume.totalLength = 1000;
        resume.segmented = true;
        resume.have = k.have;
        resume.cut = k.cut;
        EXPECT_EQ (resume.missing(), k.missing);
    }
}
