#include "Transfer.h"

#include "HttpTransport.h"
#include "ServerGate.h"
#include "Settings.h"
#include "system/Platform.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

struct Transfer::State
{
    juce::String url;
    juce::File part;
    ResumePoint resumeFrom;
    std::function<void()> onEnded;
    juce::uint32 startAt = 0;  // Time::getMillisecondCounter() at which it may start
    bool syncWhenWhole = true; // a whole file reaches the disk before it counts as complete
    std::mutex endedLock;      // the owner's going and the ended call exclude each other
    int syncDescriptor = -1;   // a duplicate of the part file's, for the sync

    // Transfer thread only.
    CURL* easy = nullptr;
    curl_slist* requestHeaders = nullptr;
    http::ResponseHead head;
    std::FILE* file = nullptr;
    bool bodyRefused = false;
    bool writeFailed = false;
    bool isProbe = false;      // let through the server's gate as its probe
    bool verdictGiven = false; // the gate has heard how the server answered

    std::atomic<bool> finished{ false }, error{ false }, complete{ false }, diskFull{ false }, resumed{ false };
    std::atomic<bool> resumeRefused{ false }; // the server's answer to the Range request did not continue the file
    std::atomic<bool> started{ false }, serverFailed{ false }, cannotWrite{ false };
    std::atomic<int> retryAfterMs{ -1 };
    std::atomic<juce::int64> written{ 0 }; // bytes this attempt wrote
    std::atomic<bool> ownerGone{ false };  // the Transfer was destroyed: nobody to tell
    std::atomic<bool> syncing{ false };    // whole, on its way to the disk
    std::atomic<int> status{ 0 };
    std::atomic<juce::int64> onDisk{ 0 }, total{ -1 };

    std::mutex lock;            // guards validator, diskTotal and released
    juce::String validator;     // of the bytes in the part file (what a resume must match)
    juce::int64 diskTotal = -1; // the whole length of the file those bytes belong to
    bool released = false;
    std::condition_variable releasedChanged;
};

namespace
{
using State = Transfer::State;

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

/** The part file now holds bytes of the response just opened: remember what they belong to. */
void takeDiskIdentity (State& s)
{
    // If-Range needs a strong validator: a weak ETag does not prove the bytes are the same.
    const auto& head = s.head;
    const auto strongEtag = head.etag.isNotEmpty() && ! head.etag.startsWith ("W/");
    const std::lock_guard<std::mutex> guard (s.lock);
    s.validator = strongEtag ? head.etag : head.lastModified;
    s.diskTotal = s.total.load();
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
            ServerGate::instance().serverAnswered (s.isProbe);
        }
    }
    return size * count;
}

/** Decides, at the first byte of the body, whether and where it is written. */
bool openBody (State& s)
{
    const auto& head = s.head;
    const auto path = s.part.getFullPathName().toRawUTF8();

    if (head.complete && head.status == 206 && s.resumeFrom.canResume())
    {
        juce::int64 first = 0, last = 0, whole = -1;
        // The rest must come from the file the bytes on disk belong to: a validator the 206
        // names must be the one asked for.
        const auto& asked = s.resumeFrom.validator;
        const auto& named = asked.startsWithChar ('"') || asked.startsWith ("W/") ? head.etag : head.lastModified;
        const bool continues = (named.isEmpty() || named == asked) &&
                               http::parseContentRange (head.contentRange, first, last, whole) &&
                               first == s.resumeFrom.offset() && whole == s.resumeFrom.totalLength && last == whole - 1;
        if (continues && s.part.getSize() >= first && ::truncate (path, (off_t)first) == 0)
        {
            s.file = std::fopen (path, "ab");
            s.onDisk.store (first);
            s.resumed.store (true);
        }
    }
    else if (head.complete && head.status == 200)
    {
        s.file = std::fopen (path, "wb");
        s.onDisk.store (0);
        if (s.file != nullptr)
            takeDiskIdentity (s);
    }

    if (s.file == nullptr && (head.status == 200 || s.resumed.load()))
    {
        // The server sent the file, but it cannot be written here.
        s.writeFailed = true;
        s.diskFull.store (errno == ENOSPC);
        s.cannotWrite.store (errno != ENOSPC);
    }
    if (s.file == nullptr)
    {
        s.bodyRefused = true;
        s.resumeRefused.store (head.status == 206 || head.status == 416 || head.status == 412);
        return false;
    }
    std::setvbuf (s.file, nullptr, _IOFBF, 256 * 1024);
    return true;
}

size_t onBody (char* data, size_t size, size_t count, void* userdata)
{
    auto& s = *static_cast<State*> (userdata);
    const auto n = size * count;
    if (s.file == nullptr && (s.bodyRefused || ! openBody (s)))
        return 0;
    if (std::fwrite (data, 1, n, s.file) != n)
    {
        s.writeFailed = true;
        s.diskFull.store (errno == ENOSPC);
        s.cannotWrite.store (errno != ENOSPC);
        return 0;
    }
    s.onDisk.fetch_add ((juce::int64)n);
    s.written.fetch_add ((juce::int64)n);
    return n;
}

void closeBody (State& s)
{
    if (s.file == nullptr)
        return;
    if (std::fclose (s.file) != 0)
    {
        s.writeFailed = true;
        s.diskFull.store (errno == ENOSPC);
        s.cannotWrite.store (errno != ENOSPC);
    }
    s.file = nullptr;
}

/** False when the request cannot be made safely (see http::applyCommonOptions). */
bool configure (State& s)
{
    s.easy = curl_easy_init();
    const bool safe = http::applyCommonOptions (s.easy, s.url, juce::roundToInt (settings().stallSeconds * 2.0));
    curl_easy_setopt (s.easy, CURLOPT_HEADERDATA, &s);
    curl_easy_setopt (s.easy, CURLOPT_HEADERFUNCTION, onHeaderLine);
    curl_easy_setopt (s.easy, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt (s.easy, CURLOPT_WRITEDATA, &s);
    curl_easy_setopt (s.easy, CURLOPT_PRIVATE, &s);

    if (s.resumeFrom.canResume())
    {
        const auto range = "Range: bytes=" + juce::String (s.resumeFrom.offset()) + "-";
        const auto ifRange = "If-Range: " + s.resumeFrom.validator;
        s.requestHeaders = curl_slist_append (s.requestHeaders, range.toRawUTF8());
        s.requestHeaders = curl_slist_append (s.requestHeaders, ifRange.toRawUTF8());
        curl_easy_setopt (s.easy, CURLOPT_HTTPHEADER, s.requestHeaders);
    }
    return safe;
}

/** The transfer has ended: says how, and tells its owner. Any thread. */
void conclude (State& s, bool complete, bool cancelled)
{
    s.complete.store (complete);
    s.error.store (! complete);
    s.syncing.store (false);
    s.finished.store (true);
    const std::lock_guard<std::mutex> guard (s.endedLock);
    if (! cancelled && ! s.ownerGone.load() && s.onEnded)
        s.onEnded();
}

/** A whole file counts as complete only once its bytes are on the disk, so that no record line
    outlives them after a power cut. The syncs run on a thread of their own, so that the
    transfer thread goes on with the other files meanwhile. */
class DiskSyncer
{
public:
    static DiskSyncer& instance()
    {
        // Never destroyed: a transfer may end while the program's statics go.
        static auto* syncer = new DiskSyncer();
        return *syncer;
    }

    void add (std::shared_ptr<State> s)
    {
        {
            const std::lock_guard<std::mutex> guard (lock);
            queue.push_back (std::move (s));
        }
        wake.notify_one();
    }

private:
    DiskSyncer()
    {
        std::thread ([this] { run(); }).detach();
    }

    void run()
    {
        for (;;)
        {
            std::shared_ptr<State> s;
            {
                std::unique_lock<std::mutex> guard (lock);
                wake.wait (guard, [this] { return ! queue.empty(); });
                s = std::move (queue.front());
                queue.pop_front();
            }
            // The descriptor is a duplicate of the one that wrote the file: a write-back error
            // since is reported on it.
            bool synced = syncFileToDisk (s->syncDescriptor);
            if (! synced && (errno == EINVAL || errno == ENOTSUP || errno == ENOSYS))
                synced = true; // a volume that cannot sync: nothing more can be done
            if (! synced)
            {
                s->diskFull.store (errno == ENOSPC);
                s->cannotWrite.store (errno != ENOSPC); // fetching it again cannot mend that
            }
            ::close (s->syncDescriptor);
            s->syncDescriptor = -1;
            conclude (*s, synced, false);
        }
    }

    std::mutex lock;
    std::condition_variable wake;
    std::deque<std::shared_ptr<State>> queue;
};

/** Judges the ended transfer, releases its handle and tells the owner. */
void finish (std::shared_ptr<State> self, CURLcode result, bool cancelled)
{
    auto& s = *self;
    if (result == CURLE_OK && s.file == nullptr && ! s.bodyRefused)
        openBody (s); // an empty body still makes an (empty) file
    if (s.file != nullptr && s.syncWhenWhole && result == CURLE_OK && ! cancelled && std::fflush (s.file) == 0)
        s.syncDescriptor = ::dup (fileno (s.file));
    closeBody (s);

    const auto whole = s.total.load();
    const bool complete = ! cancelled && result == CURLE_OK && s.head.complete && ! s.bodyRefused && ! s.writeFailed &&
                          (whole < 0 || s.onDisk.load() == whole);

    // What the server's back-off learns from it (unless it heard when the head arrived).
    s.retryAfterMs.store (retryAfterMs (s.head.retryAfter));
    s.serverFailed.store (! cancelled && isServerFailure ((int)result, s.head.status));
    if (! s.verdictGiven)
        ServerGate::instance().requestEnded (s.isProbe, cancelled, (int)result, s.head.status, s.retryAfterMs.load());

    curl_easy_cleanup (s.easy);
    s.easy = nullptr;
    curl_slist_free_all (s.requestHeaders);
    s.requestHeaders = nullptr;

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

/** The one thread that runs every transfer of the program on one curl multi handle, whose
    connection cache keeps connections to the server alive between files. */
class TransferThread
{
public:
    static TransferThread& instance()
    {
        static TransferThread thread;
        return thread;
    }

    void add (std::shared_ptr<State> s)
    {
        {
            const std::lock_guard<std::mutex> guard (queueLock);
            toAdd.push_back (std::move (s));
        }
        curl_multi_wakeup (multi);
    }

    /** Takes the transfer out of the multi handle and waits until the thread has let go. */
    void cancel (const std::shared_ptr<State>& s)
    {
        {
            const std::lock_guard<std::mutex> guard (s->endedLock);
            s->ownerGone.store (true);
        }
        {
            const std::lock_guard<std::mutex> guard (queueLock);
            toCancel.push_back (s);
        }
        curl_multi_wakeup (multi);
        std::unique_lock<std::mutex> guard (s->lock);
        s->releasedChanged.wait (guard, [&] { return s->released; });
    }

private:
    TransferThread()
    {
        http::initialiseOnce();
        multi = curl_multi_init();
        curl_multi_setopt (multi, CURLMOPT_PIPELINING, CURLPIPE_MULTIPLEX);
        thread = std::thread ([this] { run(); });
    }

    ~TransferThread()
    {
        {
            const std::lock_guard<std::mutex> guard (queueLock);
            quit = true;
        }
        curl_multi_wakeup (multi);
        thread.join();
        for (auto& [easy, s] : running)
        {
            curl_multi_remove_handle (multi, easy);
            finish (s, CURLE_ABORTED_BY_CALLBACK, true);
        }
        curl_multi_cleanup (multi);
    }

    void run()
    {
        for (;;)
        {
            std::deque<std::shared_ptr<State>> adds, cancels;
            {
                const std::lock_guard<std::mutex> guard (queueLock);
                if (quit)
                {
                    // Nobody may wait for a thread that is going.
                    for (auto& s : toCancel)
                        release (*s);
                    return;
                }
                adds.swap (toAdd);
                cancels.swap (toCancel);
            }

            // Transfers that wait for their start time (a retry after a full disk).
            const auto now = juce::Time::getMillisecondCounter();
            int pollMs = 1000;
            for (auto& s : adds)
                waiting.push_back (s);
            adds.clear();
            // Transfers also wait at the server's gate while the server fails.
            auto& gate = ServerGate::instance();
            for (auto it = waiting.begin(); it != waiting.end();)
            {
                const bool cancelled = std::find (cancels.begin(), cancels.end(), *it) != cancels.end();
                bool probe = false;
                if (cancelled || ((int)((*it)->startAt - now) <= 0 && gate.tryEnter (probe)))
                {
                    if (! cancelled)
                    {
                        (*it)->isProbe = probe;
                        adds.push_back (*it);
                    }
                    it = waiting.erase (it);
                    continue;
                }
                const int untilStart = juce::jmax ((int)((*it)->startAt - now), gate.msUntilOpen());
                pollMs = juce::jmin (pollMs, juce::jmax (untilStart, 50));
                ++it;
            }

            for (auto& s : adds)
            {
                s->started.store (true);
                if (! configure (*s))
                {
                    finish (s, CURLE_UNSUPPORTED_PROTOCOL, false);
                    continue;
                }
                running[s->easy] = s;
                curl_multi_add_handle (multi, s->easy);
            }
            for (auto& s : cancels)
            {
                if (s->easy != nullptr && running.erase (s->easy) > 0)
                {
                    curl_multi_remove_handle (multi, s->easy);
                    finish (s, CURLE_ABORTED_BY_CALLBACK, true);
                }
                release (*s);
            }

            int stillRunning = 0;
            curl_multi_perform (multi, &stillRunning);
            int left = 0;
            while (auto* message = curl_multi_info_read (multi, &left))
            {
                if (message->msg != CURLMSG_DONE)
                    continue;
                auto easy = message->easy_handle;
                const auto result = message->data.result;
                auto it = running.find (easy);
                if (it == running.end())
                    continue;
                auto s = it->second;
                running.erase (it);
                curl_multi_remove_handle (multi, easy);
                finish (s, result, false);
            }

            curl_multi_poll (multi, nullptr, 0, pollMs, nullptr);
        }
    }

    CURLM* multi = nullptr;
    std::thread thread;
    std::mutex queueLock;
    std::deque<std::shared_ptr<State>> toAdd, toCancel;
    bool quit = false;
    std::map<CURL*, std::shared_ptr<State>> running;
    std::vector<std::shared_ptr<State>> waiting;
};
} // namespace

//==============================================================================
Transfer::Transfer (const juce::String& url, const juce::File& partFile, ResumePoint resumeFrom,
                    std::function<void()> onEnded, int delayMs, bool syncWhenWhole)
    : state (std::make_shared<State>())
{
    state->syncWhenWhole = syncWhenWhole;
    state->startAt = juce::Time::getMillisecondCounter() + (juce::uint32)juce::jmax (0, delayMs);
    // Until a response replaces them, the bytes on disk are still those the resume point names.
    state->validator = resumeFrom.validator;
    state->diskTotal = resumeFrom.totalLength;
    state->url = url;
    state->part = partFile;
    state->resumeFrom = resumeFrom;
    state->onEnded = std::move (onEnded);
    TransferThread::instance().add (state);
}

Transfer::~Transfer() { TransferThread::instance().cancel (state); }

bool Transfer::isFinished() const { return state->finished.load(); }
bool Transfer::hadError() const { return state->finished.load() && state->error.load(); }
int Transfer::statusCode() const { return state->status.load(); }
juce::int64 Transfer::getLengthDownloaded() const { return state->onDisk.load(); }
juce::int64 Transfer::getTotalLength() const { return state->total.load(); }
bool Transfer::isComplete() const { return state->finished.load() && state->complete.load(); }
bool Transfer::diskWasFull() const { return state->diskFull.load(); }
bool Transfer::wasResumed() const { return state->resumed.load(); }
bool Transfer::isWaiting() const { return ! state->started.load() || state->syncing.load(); }
bool Transfer::serverFailed() const { return state->finished.load() && state->serverFailed.load(); }
bool Transfer::cannotWrite() const { return state->cannotWrite.load(); }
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
    return point;
}

ResumePoint Transfer::resumePoint() const
{
    auto point = diskIdentity();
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
        const bool noSpace = errno == ENOSPC;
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
    auto point = transfer->resumePoint();
    const auto part = transfer->partFile();
    transfer.reset();
    point.bytesOnDisk = part.getSize();
    return point;
}
