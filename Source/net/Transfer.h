#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>
#include <vector>

class WrittenFileNotes;

/** Bytes [first, end) of a file. */
struct ByteRange
{
    juce::int64 first = 0, end = 0;
    bool operator== (const ByteRange& other) const { return first == other.first && end == other.end; }
};

/** Sorted, with touching or overlapping ranges joined, empty ones dropped. */
std::vector<ByteRange> mergedRanges (std::vector<ByteRange> ranges);

/** Where a restarted transfer of the same file can continue: the bytes already on disk, and
    what identifies the file they belong to (its full length and validator). A file fetched in
    segments is not a prefix: `have` says which of its ranges are on disk. */
struct ResumePoint
{
    juce::int64 bytesOnDisk = 0;
    juce::int64 totalLength = -1;
    juce::String validator;      // the ETag, or else Last-Modified
    bool segmented = false;      // the part file was written in segments: its size says nothing
    std::vector<ByteRange> have; // segmented: the ranges on disk and synced (merged)
    std::vector<ByteRange> cut;  // segmented: every range on disk, synced or not (streams cut
                                 // short included): this run may continue after them, a record
                                 // vouches only for `have`

    bool canResume() const
    {
        return totalLength > 0 && isUsableValidator (validator) &&
               (segmented ? ! (have.empty() && cut.empty()) : bytesOnDisk > 0);
    }

    /** Segmented: the ranges of the file still to fetch. */
    std::vector<ByteRange> missing() const;

    /** An entity tag or a date as the server sent it, and nothing that could end the header
        line it is sent back in (If-Range). */
    static bool isUsableValidator (const juce::String& v)
    {
        if (v.isEmpty() || v.length() > 256)
            return false;
        for (auto* p = v.toRawUTF8(); *p != 0; ++p)
            if (*p < 0x20 || *p > 0x7e)
                return false;
        return true;
    }

    /** Where the request for the rest begins. A file already whole asks for its last byte, so
        that the server still confirms (If-Range) that it is the same file. */
    juce::int64 offset() const { return juce::jmin (bytesOnDisk, totalLength - 1); }
};

/** One GET streamed into a file beside its final name ("<name>.part"), run by one of the
    program's transfer threads, which keep connections to the server open between files. Starting
    and destroying a transfer never waits on the network.

    Only a response known to be complete counts: a full head, and either the announced length
    reached or, with none announced, a clean end as the transport reports it. Everything else,
    an error status included, is an error; the error page is never written as the file. A
    transfer given a ResumePoint asks for the rest (Range, If-Range) and appends only after a
    206 whose Content-Range continues exactly there; a 200 starts the file over.

    Queries are safe from any thread; the owner (message thread, or the worker) creates,
    places and destroys it. */
class Transfer
{
public:
    /** Starts at once, or after delayMs. onEnded is called on the transfer thread (or, for a
        whole file, on the thread that syncs it to the disk) when the transfer ends, never once
        the Transfer is destroyed. A file whose completeness a record line will vouch for is
        synced before it counts as complete (syncWhenWhole); a package that is unpacked and
        deleted need not be. */
    Transfer (const juce::String& url, const juce::File& partFile, ResumePoint resumeFrom = {},
              std::function<void()> onEnded = {}, int delayMs = 0, bool syncWhenWhole = true,
              std::shared_ptr<WrittenFileNotes> notes = {});

    /** Cancels a running transfer and waits until the transfer thread has let go of it; the
        part file stays for a later resume. */
    ~Transfer();

    /** Cancels every stream of the transfer, as its destruction does. */
    void stop();

    bool isFinished() const;
    bool hadError() const;
    int statusCode() const;
    int transportResult() const;             // curl's result of the last request (CURLcode), 0 when fine
    juce::int64 getLengthDownloaded() const; // bytes of the file on disk, resumed ones included
    juce::int64 getTotalLength() const;      // the whole file's announced length, -1 while unknown
    bool isComplete() const;                 // finished, no error, the whole file on disk
    bool diskWasFull() const;                // a write failed for lack of space
    bool wasResumed() const;                 // the server answered the Range request with the rest
    bool isHeldByLimit() const;              // waiting for the rate limit to let it take more
    bool isWaiting() const;                  // not started yet (its delay, the server's back-off), or syncing
    bool serverFailed() const;               // ended by the server failing (5xx, 429, no connection)
    bool cannotWrite() const;                // the part file cannot be written, for a reason other than space
    bool sentWithoutEnd() const;             // no length announced, and more than any file may be
    bool madeProgress() const;               // this attempt wrote bytes of the file
    int retryAfterMs() const;                // the server's Retry-After, -1 without one

    const juce::String& url() const;
    const juce::File& partFile() const;

    /** Where a new transfer of the same URL into the same part file can continue. */
    ResumePoint resumePoint() const;

    /** What the part file's bytes belong to (length and validator, and whether they are
        written in segments), without its size. */
    ResumePoint diskIdentity() const;

    /** The segments of the file wholly on disk (none for a file fetched as one stream). */
    std::vector<ByteRange> completedSegments() const;

    /** Renames the complete body to its final name (replacing what is there); again for the
        same name, only confirms it. False if the transfer is not complete or the rename failed. */
    bool placeAs (const juce::File& finalFile);

    /** How many connections the transfers in flight should spread over now: the program keeps
        at least that many files in flight. Any thread. */
    static int connectionsWanted();

    struct State;

private:
    std::shared_ptr<State> state;
    juce::File placedAs;

    JUCE_DECLARE_NON_COPYABLE (Transfer)
};

/** Stops the transfer (if any) and gives the point its successor can resume from: the bytes
    the part file holds once the transfer has let go of it. */
ResumePoint resumePointAfterStopping (std::unique_ptr<Transfer>& transfer);
