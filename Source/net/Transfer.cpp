#include "Transfer.h"
#include "RateLimit.h"

#include "ClosedBodies.h"
#include "DiskSyncer.h"
#include "Segments.h"
#include "ServerGate.h"
#include "Settings.h"
#include "TransferLanes.h"
#include "TransferState.h"
#include "system/CreatedFiles.h"
#include "system/DiskSync.h"
#include "system/Platform.h"

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace
{

using State = Transfer::State;

std::atomic<juce::int64> allBytesReceived{ 0 };

/** The part file could not be opened or written (errno tells why): a full disk is waited out,
    anything else cannot be mended by fetching again. */
void noteWriteFailed (State& s)
{
    s.writeFailed = true;
    s.diskFull.store (isOutOfSpace (errno));
    s.cannotWrite.store (! isOutOfSpace (errno));
}

/** Takes the whole file's length from a complete head (a 206 names it in its Content-Range). */
void takeHead (State& s)
{
    const auto& head = s.head;

    juce::int64 first = 0, last = 0, whole = -1;
    if (head.status == 206 && http::parseContentRange (head.contentRange, first, last, whole))
        s.total.store (whole);
    else if (head.status != 206)
        s.total.store (head.contentLength);
}

/** What a later request names the response's file by (If-Range): a strong ETag, or else its
    date. A weak ETag does not prove the bytes are the same. */
juce::String validatorOf (const http::ResponseHead& head)
{
    const auto strongEtag = head.etag.isNotEmpty() && ! head.etag.startsWith ("W/");
    return strongEtag ? head.etag : head.lastModified;
}

/** The part file now holds bytes of the response just opened: remember what they belong to,
    and whether they are written in segments (both at once: a record line names both). */
void takeDiskIdentity (State& s, const juce::String& validator, bool segmented)
{
    const std::lock_guard<std::mutex> guard (s.lock);
    s.validator = validator;
    s.diskTotal = s.total.load();
    s.diskSegmented = segmented;
}

/** The part file opened with these flags and cut (or grown) to `bytes`, as a stream in `mode`. */
std::FILE* openAtLength (const juce::File& part, int flags, juce::int64 bytes, const char* mode)
{
    const int fd = createdFiles::open (part, flags);
    if (fd < 0)
        return nullptr;
    std::FILE* file = ::ftruncate (fd, (off_t)bytes) == 0 ? ::fdopen (fd, mode) : nullptr;
    if (file == nullptr)
        ::close (fd);
    return file;
}

/** Opens the part file to go on after its first bytes: what lies beyond them goes. */
std::FILE* openCutTo (const juce::File& part, juce::int64 bytes)
{
    return openAtLength (part, O_WRONLY | O_APPEND, bytes, "ab");
}

/** Opens the part file for a file that comes in segments. It is not cut back: segments a record
    vouches for, of this same file, stay valid until their new streams write them again. Only
    what lies beyond the file's length goes. */
std::FILE* openForSegments (const juce::File& part, juce::int64 total)
{
    // The length comes from the server: one no disk here can take is a full disk now, before a
    // byte of it is written (a length beyond any disk would otherwise fill this one first).
    const auto free = bytesFreeOnVolume (part.getParentDirectory());
    if (free > 0 && total - (part.existsAsFile() ? part.getSize() : 0) > free)
    {
        errno = ENOSPC;
        return nullptr;
    }
    return openAtLength (part, O_RDWR | O_CREAT, total, "r+b");
}

size_t onHeaderLine (char* data, size_t size, size_t count, void* userdata)
{
    auto& s = *static_cast<State*> (userdata);
    s.head.addLine (data, size * count);
    s.status.store (s.head.status);
    if (s.head.complete)
    {
        takeHead (s);
        // The server answers: the gate opens for the others now, not once this file has come.
        if (! s.verdictGiven && ! isServerFailure (0, s.head.status))
        {
            s.verdictGiven = true;
            ServerGate::forUrl (s.url).serverAnswered (s.isProbe);
        }
    }
    return size * count;
}

/** A validator the server names in a 206 must be the one asked for (If-Range). */
bool namesTheValidatorAskedFor (const State& s)
{
    const auto& asked = s.resumeFrom.validator;
    const auto& named = asked.startsWithChar ('"') || asked.startsWith ("W/") ? s.head.etag : s.head.lastModified;
    return named.isEmpty() || named == asked;
}

/** A segment stream writes only the exact range it asked for, of the file the others fetch. */
bool openSegment (State& s)
{
    const auto& head = s.head;
    juce::int64 first = 0, last = 0, whole = -1;
    const bool exact = head.complete && head.status == 206 && namesTheValidatorAskedFor (s) &&
                       http::parseContentRange (head.contentRange, first, last, whole) && first == s.rangeFirst &&
                       last == s.rangeEnd - 1 && whole == s.resumeFrom.totalLength;
    if (exact)
    {
        s.file = createdFiles::openStream (s.part, "r+b");
        if (s.file != nullptr && ::fseeko (s.file, (off_t)first, SEEK_SET) != 0)
        {
            std::fclose (s.file);
            s.file = nullptr;
        }
        if (s.file == nullptr)
        {
            noteWriteFailed (s);
        }
        else
        {
            s.position = first;
            if (s.transfer == nullptr)
                s.resumed.store (true);
        }
    }
    else if (head.complete && (head.status == 200 || head.status == 206 || head.status == 412 || head.status == 416))
    {
        // The server did not send the range of this file: the next attempt starts over. One
        // that answers a range of the same file with all of it, or with another range, cannot
        // be fetched in segments: every file comes as one stream from then on. A file that
        // changed (412, 416 or another validator) is fetched again, whole: servers behind one
        // name that name it differently would refuse its segments on every attempt. A server
        // failing (5xx, 429) keeps the segments: the next attempt fetches what is missing.
        s.resumeRefused.store (true);
        const bool sameFile = validatorOf (head) == s.resumeFrom.validator;
        if ((head.status == 200 && sameFile) || (head.status == 206 && namesTheValidatorAskedFor (s)))
            Segments::serverRefusesRanges.store (true);
        else
            segmenting::askWhole (s.url);
    }
    if (s.file == nullptr)
    {
        s.bodyRefused = true;
        return false;
    }
    std::setvbuf (s.file, nullptr, _IOFBF, 256 * 1024);
    return true;
}

/** The answer to a first piece: the whole file when it is small, else its first bytes, the
    rest over further streams. An answer that is neither (not from the start, or a big file
    without a validator that could prove the other streams fetch the same file) is refused: the
    next attempt asks for the file whole. */
bool openFirstPiece (State& s)
{
    const auto& head = s.head;
    const auto validator = validatorOf (head);
    juce::int64 first = 0, last = 0, whole = -1;
    const bool fromStart =
        http::parseContentRange (head.contentRange, first, last, whole) && first == 0 && last < s.firstPiece;
    const bool all = fromStart && last == whole - 1;
    const bool canSplit = fromStart && ResumePoint::isUsableValidator (validator);
    if (all)
        s.file = createdFiles::openStream (s.part, "wb");
    else if (canSplit)
        s.file = openForSegments (s.part, whole);
    else
    {
        segmenting::askWhole (s.url);
        s.resumeRefused.store (true);
        s.bodyRefused = true;
        return false;
    }
    if (s.file == nullptr)
    {
        noteWriteFailed (s);
        s.bodyRefused = true;
        return false;
    }
    s.onDisk.store (0);
    s.position = 0;
    takeDiskIdentity (s, validator, ! all);
    if (! all)
        segmenting::split (s, segmenting::splitAfterFirstPiece (whole, last + 1, settings().segmentBytesAtLeast),
                           validator);
    std::setvbuf (s.file, nullptr, _IOFBF, 256 * 1024);
    return true;
}

/** Decides, at the first byte of the body, whether and where it is written. */
bool openBody (State& s)
{
    if (transferRun::isSegmentStream (s))
        return openSegment (s);

    const auto& head = s.head;

    if (head.complete && head.status == 206 && s.resumeFrom.canResume())
    {
        juce::int64 first = 0, last = 0, whole = -1;
        // The rest must come from the file the bytes on disk belong to.
        const bool continues = namesTheValidatorAskedFor (s) &&
                               http::parseContentRange (head.contentRange, first, last, whole) &&
                               first == s.resumeFrom.offset() && whole == s.resumeFrom.totalLength && last == whole - 1;
        if (continues && s.part.getSize() >= first)
            s.file = openCutTo (s.part, first);
        if (s.file != nullptr)
        {
            s.onDisk.store (first);
            s.resumed.store (true);
        }
    }
    else if (head.complete && head.status == 206 && s.firstPiece > 0)
    {
        return openFirstPiece (s);
    }
    else if (head.complete && head.status == 200)
    {
        const auto validator = validatorOf (head);
        const auto ranges = segmenting::plannedSplit (s, validator);
        s.file = ranges.empty() ? createdFiles::openStream (s.part, "wb") : openForSegments (s.part, s.total.load());
        s.onDisk.store (0);
        s.position = 0;
        if (s.file != nullptr)
        {
            takeDiskIdentity (s, validator, ! ranges.empty());
            if (! ranges.empty())
                segmenting::split (s, ranges, validator); // a big file: the rest over further streams
        }
    }

    if (s.file == nullptr && head.complete && head.status == 200)
    {
        // The server sent the file, but it cannot be written here. (A head cut short is the
        // connection's fault, not the disk's.)
        noteWriteFailed (s);
    }
    if (s.file == nullptr)
    {
        s.bodyRefused = true;
        s.resumeRefused.store (head.status == 206 || head.status == 416 || head.status == 412);
        if (s.firstPiece > 0 && head.status == 416)
            segmenting::askWhole (s.url); // an empty file has no first bytes to send
        return false;
    }
    std::setvbuf (s.file, nullptr, _IOFBF, 256 * 1024);
    return true;
}

size_t onBody (char* data, size_t size, size_t count, void* userdata)
{
    auto& s = *static_cast<State*> (userdata);
    const auto received = size * count;
    if (s.file == nullptr && (s.bodyRefused || ! openBody (s)))
        return 0;
    // A stream that has written its range takes nothing more: the next segment's stream
    // brings the rest.
    // A body whose length was never announced cannot be told from an endless one (a broken
    // server, a proxy's stream): past the most a file may be, it is no file of the library.
    if (s.total.load() < 0 && s.rangeEnd < 0 && s.position + (juce::int64)received > settings().unannouncedBytesAtMost)
    {
        s.endless.store (true);
        return 0;
    }
    // Held to the run's rate: curl keeps these bytes and gives them again once the lane
    // continues the transfer.
    if (! RateLimit::forAllTransfers().take ((juce::int64)received, juce::Time::getMillisecondCounterHiRes()))
    {
        s.pausedByLimit = true;
        s.pausedByLimitAtMs = juce::Time::getMillisecondCounterHiRes();
        transferRun::counted (s).streamsHeldByLimit.fetch_add (1);
        return CURL_WRITEFUNC_PAUSE;
    }
    auto n = received;
    if (s.rangeEnd >= 0 && (juce::int64)n > s.rangeEnd - s.position)
    {
        n = (size_t)juce::jmax ((juce::int64)0, s.rangeEnd - s.position);
        s.reachedEnd = true;
    }
    if (n > 0 && std::fwrite (data, 1, n, s.file) != n)
    {
        noteWriteFailed (s);
        return 0;
    }
    s.position += (juce::int64)n;
    auto& counted = transferRun::counted (s);
    counted.onDisk.fetch_add ((juce::int64)n);
    counted.written.fetch_add ((juce::int64)n);
    allBytesReceived.fetch_add ((juce::int64)n, std::memory_order_relaxed);
    return n == received ? n : 0;
}

void closeBody (State& s)
{
    if (s.file == nullptr)
        return;
    if (std::fclose (s.file) != 0)
    {
        noteWriteFailed (s);
    }
    s.file = nullptr;
}

} // namespace

namespace transferRun
{
juce::int64 bytesReceived() { return allBytesReceived.load(); }

bool configure (State& s)
{
    s.easy = curl_easy_init();
    const bool safe = http::applyCommonOptions (s.easy, s.url, juce::roundToInt (settings().stallSeconds * 2.0));
    curl_easy_setopt (s.easy, CURLOPT_HEADERDATA, &s);
    curl_easy_setopt (s.easy, CURLOPT_HEADERFUNCTION, onHeaderLine);
    curl_easy_setopt (s.easy, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt (s.easy, CURLOPT_WRITEDATA, &s);
    curl_easy_setopt (s.easy, CURLOPT_PRIVATE, &s);
    // A new connection of the pool resumes a TLS session of another: one round trip less.
    curl_easy_setopt (s.easy, CURLOPT_SHARE, http::sharedSessions());

    if (transferRun::isSegmentStream (s))
    {
        const auto range = "Range: bytes=" + juce::String (s.rangeFirst) + "-" + juce::String (s.rangeEnd - 1);
        const auto ifRange = "If-Range: " + s.resumeFrom.validator;
        s.requestHeaders = curl_slist_append (s.requestHeaders, range.toRawUTF8());
        s.requestHeaders = curl_slist_append (s.requestHeaders, ifRange.toRawUTF8());
        curl_easy_setopt (s.easy, CURLOPT_HTTPHEADER, s.requestHeaders);
    }
    else if (s.resumeFrom.canResume())
    {
        const auto range = "Range: bytes=" + juce::String (s.resumeFrom.offset()) + "-";
        const auto ifRange = "If-Range: " + s.resumeFrom.validator;
        s.requestHeaders = curl_slist_append (s.requestHeaders, range.toRawUTF8());
        s.requestHeaders = curl_slist_append (s.requestHeaders, ifRange.toRawUTF8());
        curl_easy_setopt (s.easy, CURLOPT_HTTPHEADER, s.requestHeaders);
    }
    else if (s.firstPiece > 0)
    {
        const auto range = "Range: bytes=0-" + juce::String (s.firstPiece - 1);
        s.requestHeaders = curl_slist_append (s.requestHeaders, range.toRawUTF8());
        curl_easy_setopt (s.easy, CURLOPT_HTTPHEADER, s.requestHeaders);
    }
    return safe;
}

/** What the server's back-off learns from a request (unless it heard when the head arrived),
    and the handle let go. */
void endRequest (State& s, CURLcode result, bool cancelled)
{
    s.retryAfterMs.store (retryAfterMs (s.head.retryAfter));
    s.transportResult.store ((int)result);
    s.serverFailed.store (! cancelled && isServerFailure ((int)result, s.head.status));
    if (! s.verdictGiven)
        ServerGate::forUrl (s.url).requestEnded (s.isProbe, cancelled, (int)result, s.head.status,
                                                 s.retryAfterMs.load());

    curl_easy_cleanup (s.easy);
    s.easy = nullptr;
    curl_slist_free_all (s.requestHeaders);
    s.requestHeaders = nullptr;
}

/** A segment counts once all of its range is written and on the disk. */
void finishSegment (State& s, CURLcode result, bool cancelled)
{
    const bool ended = result == CURLE_OK || (s.reachedEnd && result == CURLE_WRITE_ERROR);
    bool complete = ! cancelled && ended && ! s.bodyRefused && ! s.writeFailed && s.position == s.rangeEnd;
    if (complete && s.file != nullptr && (std::fflush (s.file) != 0 || ! syncFileToDisk (fileno (s.file))))
    {
        noteWriteFailed (s);
        complete = false;
    }
    closeBody (s);
    complete = complete && ! s.writeFailed;
    endRequest (s, s.reachedEnd && result == CURLE_WRITE_ERROR ? CURLE_OK : result, cancelled);
    segmenting::streamEnded (s, complete, cancelled);
}

void finish (std::shared_ptr<State> self, CURLcode result, bool cancelled)
{
    auto& s = *self;
    if (result == CURLE_OK && s.file == nullptr && ! s.bodyRefused)
        openBody (s); // an empty body still makes an (empty) file
    if (transferRun::isSegmentStream (s))
    {
        finishSegment (s, result, cancelled);
        return;
    }
    if (s.file != nullptr && s.syncWhenWhole && result == CURLE_OK && ! cancelled)
    {
        // The stream's buffer may hold the file's last bytes (a small file, all of it): a full
        // disk can show only here, and the close after a failed flush reports nothing.
        if (std::fflush (s.file) == 0)
            s.syncDescriptor = ::dup (fileno (s.file));
        else
            noteWriteFailed (s);
    }
    closeBody (s);

    const auto whole = s.total.load();
    bool complete = ! cancelled && result == CURLE_OK && s.head.complete && ! s.bodyRefused && ! s.writeFailed &&
                    (whole < 0 || s.onDisk.load() == whole);
    // Without a length, a body that ended by a close may be one cut cleanly: it counts once two
    // attempts in a row end so at the same length.
    if (complete && whole < 0 && s.head.bodyEndsByClose())
        complete = ClosedBodies::shared().endedAt (s.url, s.onDisk.load(), s.head.etag + " " + s.head.lastModified);
    else if (! cancelled)
        ClosedBodies::shared().endedOtherwise (s.url);

    endRequest (s, result, cancelled);

    if (complete && s.syncDescriptor >= 0)
    {
        s.syncing.store (true);
        DiskSyncer::instance().add (std::move (self)); // done once its bytes are on the disk
        return;
    }
    if (s.syncDescriptor >= 0)
        ::close (s.syncDescriptor);
    s.syncDescriptor = -1;
    conclude (s, complete && ! s.syncWhenWhole, cancelled);
}

void release (State& s)
{
    const std::lock_guard<std::mutex> guard (s.lock);
    s.released = true;
    s.releasedChanged.notify_all();
}

} // namespace transferRun

//==============================================================================
Transfer::Transfer (const juce::String& url, const juce::File& partFile, ResumePoint resumeFrom,
                    std::function<void()> onEnded, int delayMs, bool syncWhenWhole,
                    std::shared_ptr<WrittenFileNotes> notes)
    : state (std::make_shared<State>())
{
    state->syncWhenWhole = syncWhenWhole;
    state->notes = std::move (notes);
    state->startAt = juce::Time::getMillisecondCounter() + (juce::uint32)juce::jmax (0, delayMs);
    // Until a response replaces them, the bytes on disk are still those the resume point names.
    state->validator = resumeFrom.validator;
    state->diskTotal = resumeFrom.totalLength;
    state->url = url;
    state->diskSegmented = resumeFrom.segmented && resumeFrom.canResume();
    state->part = partFile;
    state->resumeFrom = resumeFrom;
    state->onEnded = std::move (onEnded);
    const bool continuesSegments = resumeFrom.segmented && resumeFrom.canResume();
    if (continuesSegments)
    {
        // A part file written in segments continues with the ranges it lacks.
        segmenting::prepareResumed (*state);
        state->total.store (resumeFrom.totalLength);
    }
    else if (resumeFrom.segmented)
    {
        // Nothing of it is known to be whole: it starts over, and its size never passes for a
        // prefix of the file.
        state->resumeFrom = {};
        state->validator = {};
        state->diskTotal = -1;
    }
    // Packages are the big files: one that starts afresh asks for its first piece only.
    const auto piece = settings().segmentBytesAtLeast;
    if (! syncWhenWhole && ! state->resumeFrom.canResume() && piece > 0 && ! Segments::serverRefusesRanges.load() &&
        ! segmenting::asksWhole (url))
        state->firstPiece = piece;
    TransferLanes::instance().add (state);
    if (continuesSegments)
        segmenting::startStreams (*state); // a fresh transfer starts them when it splits
}

Transfer::~Transfer() { stop(); }

void Transfer::stop()
{
    TransferLanes::instance().cancel (state);
    segmenting::stopStreams (*state);
}

int Transfer::connectionsWanted() { return TransferLanes::instance().connectionsWanted(); }

bool Transfer::isFinished() const { return state->finished.load(); }
bool Transfer::hadError() const { return state->finished.load() && state->error.load(); }
int Transfer::statusCode() const { return state->status.load(); }
int Transfer::transportResult() const { return state->transportResult.load(); }
juce::int64 Transfer::getLengthDownloaded() const { return state->onDisk.load(); }
juce::int64 Transfer::getTotalLength() const { return state->total.load(); }
bool Transfer::isComplete() const { return state->finished.load() && state->complete.load(); }
bool Transfer::diskWasFull() const { return state->diskFull.load(); }
bool Transfer::wasResumed() const { return state->resumed.load(); }
bool Transfer::isWaiting() const { return ! state->started.load() || state->syncing.load(); }
bool Transfer::isHeldByLimit() const { return state->streamsHeldByLimit.load() > 0; }
bool Transfer::serverFailed() const { return state->finished.load() && state->serverFailed.load(); }
bool Transfer::cannotWrite() const { return state->cannotWrite.load(); }
bool Transfer::sentWithoutEnd() const { return state->endless.load(); }
bool Transfer::madeProgress() const { return state->written.load() > 0; }
int Transfer::retryAfterMs() const { return state->retryAfterMs.load(); }
const juce::String& Transfer::url() const { return state->url; }
const juce::File& Transfer::partFile() const { return state->part; }

ResumePoint Transfer::diskIdentity() const
{
    // After a Range request the server did not answer with the rest (a changed file behind a
    // server that ignores If-Range, or a range it cannot send), the next attempt starts over.
    if (state->resumeRefused.load() || state->status.load() == 416 || state->status.load() == 412)
        return {};

    ResumePoint point;
    const std::lock_guard<std::mutex> guard (state->lock);
    point.validator = state->validator;
    point.totalLength = state->diskTotal;
    point.segmented = state->diskSegmented;
    return point;
}

std::vector<ByteRange> Transfer::completedSegments() const { return segmenting::rangesOnDisk (*state, false); }

ResumePoint Transfer::resumePoint() const
{
    auto point = diskIdentity();
    if (point.segmented)
    {
        // What the segments' streams wrote, whole (synced) or cut short; a stream still running
        // counts for nothing.
        point.have = segmenting::rangesOnDisk (*state, false);
        point.cut = segmenting::rangesOnDisk (*state, true);
        return point;
    }
    // Only a finished transfer has closed its file; a running one is judged by its owner
    // after it is destroyed (see resumePointAfterStopping).
    if (point.validator.isNotEmpty() || point.totalLength >= 0)
        point.bytesOnDisk = state->finished.load() ? state->part.getSize() : 0;
    return point;
}

bool Transfer::placeAs (const juce::File& finalFile)
{
    if (placedAs == finalFile && finalFile.existsAsFile())
        return true;
    if (! isComplete())
        return false;
    errno = 0;
    if (! state->part.moveFileTo (finalFile))
    {
        // The file is here, whole, but cannot take its name (too long, no permission, a folder
        // in the way): fetching it again cannot mend that.
        const bool noSpace = isOutOfSpace (errno);
        state->cannotWrite.store (! noSpace);
        state->diskFull.store (noSpace);
        return false;
    }
    placedAs = finalFile;
    return true;
}

ResumePoint resumePointAfterStopping (std::unique_ptr<Transfer>& transfer)
{
    if (transfer == nullptr)
        return {};
    if (transfer->diskIdentity().segmented)
    {
        transfer->stop(); // every stream has let go of its range
        auto point = transfer->resumePoint();
        transfer.reset();
        return point;
    }
    auto point = transfer->resumePoint();
    const auto part = transfer->partFile();
    transfer.reset();
    point.bytesOnDisk = part.getSize();
    return point;
}
