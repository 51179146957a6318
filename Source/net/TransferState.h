#pragma once

#include "HttpTransport.h"
#include "Transfer.h"
#include "WrittenFileNotes.h"

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>

class TransferLane;
struct Segments;

/** Everything one transfer shares between its owner and the thread that runs it. A transfer
    fetched in segments has a state for each further stream too, which writes its own range of
    the file and reports to the transfer's. */
struct Transfer::State
{
    juce::String url;
    juce::File part;
    ResumePoint resumeFrom;
    std::function<void()> onEnded;
    juce::uint32 startAt = 0;                 // Time::getMillisecondCounter() at which it may start
    bool syncWhenWhole = true;                // a whole file reaches the disk before it counts as complete
    std::shared_ptr<WrittenFileNotes> notes;  // told of the file once whole on the disk (may be none)
    bool pausedByLimit = false;               // its lane continues it once the rate limit allows (lane thread)
    double pausedByLimitAtMs = 0.0;           // since when (lane thread): the longest held goes on first
    std::atomic<int> streamsHeldByLimit{ 0 }; // on the transfer's own state: its streams paused so now
    std::mutex endedLock;                     // the owner's going and the ended call exclude each other
    int syncDescriptor = -1;                  // a duplicate of the part file's, for the sync
    TransferLane* lane = nullptr;             // the thread that runs it, chosen when it is added

    // Segments. On the transfer's own state: its streams (guarded by `lock`; set before a
    // further stream starts). On each stream (the transfer's own included, once it is split):
    // the range [rangeFirst, rangeEnd) it writes. A further stream also knows its transfer,
    // which outlives it (the owner stops every stream before it lets go), and counts its bytes
    // there.
    std::shared_ptr<Segments> segments;
    Transfer::State* transfer = nullptr;
    juce::int64 rangeFirst = -1, rangeEnd = -1;
    // A fresh transfer of a package asks only for this many first bytes (Range): when the file
    // is bigger, further streams bring the rest. A response asked for whole could not be
    // stopped at a segment's end: the server keeps sending it up to the flow-control window,
    // megabytes the line carries for nothing. -1: the whole file.
    juce::int64 firstPiece = -1;

    // The running thread only.
    CURL* easy = nullptr;
    curl_slist* requestHeaders = nullptr;
    http::ResponseHead head;
    std::FILE* file = nullptr;
    bool bodyRefused = false;
    bool writeFailed = false;
    bool isProbe = false;      // let through the server's gate as its probe
    juce::int64 position = 0;  // where the next byte of the body goes in the file
    bool reachedEnd = false;   // its range is written: the rest of the body was refused
    bool verdictGiven = false; // the gate has heard how the server answered

    std::atomic<bool> finished{ false }, error{ false }, complete{ false }, diskFull{ false }, resumed{ false };
    std::atomic<bool> resumeRefused{ false }; // the server's answer to the Range request did not continue the file
    std::atomic<bool> started{ false }, serverFailed{ false }, cannotWrite{ false };
    std::atomic<bool> endless{ false }; // a body of no announced length ran past the most one may be
    std::atomic<int> retryAfterMs{ -1 };
    std::atomic<juce::int64> written{ 0 }; // bytes this attempt wrote
    std::atomic<bool> ownerGone{ false };  // the Transfer was destroyed: nobody to tell
    std::atomic<bool> syncing{ false };    // whole, on its way to the disk
    std::atomic<int> status{ 0 };
    std::atomic<int> transportResult{ 0 }; // curl's result of the request (CURLcode)
    std::atomic<juce::int64> onDisk{ 0 }, total{ -1 };

    std::mutex lock;            // guards validator, diskTotal and released
    juce::String validator;     // of the bytes in the part file (what a resume must match)
    juce::int64 diskTotal = -1; // the whole length of the file those bytes belong to
    bool diskSegmented = false; // those bytes are written in segments
    bool released = false;
    std::condition_variable releasedChanged;
};

namespace transferRun
{
/** The state whose counts and flags the owner reads: a further stream's transfer, or itself. */
inline Transfer::State& counted (Transfer::State& s) { return s.transfer != nullptr ? *s.transfer : s; }

/** A stream that writes one range of a file fetched in segments. */
inline bool isSegmentStream (const Transfer::State& s) { return s.rangeFirst >= 0; }

/** Makes the easy handle of a transfer about to start. False when the request cannot be made
    safely (see http::applyCommonOptions). The running thread. */
bool configure (Transfer::State& s);

/** Judges the ended transfer, releases its handle and tells the owner. The running thread. */
void finish (std::shared_ptr<Transfer::State> self, CURLcode result, bool cancelled);

/** The running thread has let go of the transfer: its owner may go on. */
void release (Transfer::State& s);

/** Bytes every transfer has received, for the connection pool's judgement. */
juce::int64 bytesReceived();
} // namespace transferRun
