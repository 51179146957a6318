#include "TransferLanes.h"
#include "RateLimit.h"

#include "ServerGate.h"
#include "Settings.h"

#include <algorithm>

namespace
{
CURLM* newMulti()
{
    auto* multi = curl_multi_init();
    curl_multi_setopt (multi, CURLMOPT_PIPELINING, CURLPIPE_MULTIPLEX);
    // Connections stay open between files even when few transfers run for a while (a phase
    // boundary): a new TLS handshake costs round trips.
    curl_multi_setopt (multi, CURLMOPT_MAXCONNECTS, 16L);
    return multi;
}
} // namespace

TransferLane::TransferLane (TransferLanes& lanes) : owner (lanes)
{
    http::initialiseOnce();
    multi = newMulti();
    thread = std::thread ([this] { run(); });
}

TransferLane::~TransferLane()
{
    {
        const std::lock_guard<std::mutex> guard (queueLock);
        quit = true;
        curl_multi_wakeup (multi);
    }
    thread.join();
    for (auto& [easy, s] : onMulti)
    {
        curl_multi_remove_handle (multi, easy);
        transferRun::finish (s, CURLE_ABORTED_BY_CALLBACK, true);
    }
    curl_multi_cleanup (multi);
}

void TransferLane::add (std::shared_ptr<Transfer::State> s)
{
    assigned.fetch_add (1);
    {
        const std::lock_guard<std::mutex> guard (queueLock);
        toAdd.push_back (std::move (s));
        curl_multi_wakeup (multi); // under the lock: the lane may make a new multi handle
    }
}

void TransferLane::letConnectionsGo()
{
    const std::lock_guard<std::mutex> guard (queueLock);
    dropConnections = true;
    curl_multi_wakeup (multi);
}

void TransferLane::cancel (const std::shared_ptr<Transfer::State>& s)
{
    {
        const std::lock_guard<std::mutex> guard (s->endedLock);
        s->ownerGone.store (true);
    }
    {
        const std::lock_guard<std::mutex> guard (queueLock);
        toCancel.push_back (s);
        curl_multi_wakeup (multi);
    }
    std::unique_lock<std::mutex> guard (s->lock);
    s->releasedChanged.wait (guard, [&] { return s->released; });
}

void TransferLane::ended (const std::shared_ptr<Transfer::State>& s, CURLcode result, bool cancelled)
{
    if (std::exchange (s->pausedByLimit, false))
        transferRun::counted (*s).streamsHeldByLimit.fetch_sub (1);
    runningCount.fetch_sub (1);
    assigned.fetch_sub (1);
    transferRun::finish (s, result, cancelled);
}

void TransferLane::run()
{
    for (;;)
    {
        std::deque<std::shared_ptr<Transfer::State>> adds, cancels;
        {
            const std::lock_guard<std::mutex> guard (queueLock);
            if (quit)
            {
                // Nobody may wait for a thread that is going.
                for (auto& s : toCancel)
                    transferRun::release (*s);
                return;
            }
            adds.swap (toAdd);
            cancels.swap (toCancel);
            // Asked to let its connections go (the run paused): once nothing runs here, a new
            // multi handle, and the old one's connections closed with it.
            if (dropConnections && adds.empty() && onMulti.empty() && waiting.empty())
            {
                curl_multi_cleanup (multi);
                multi = newMulti();
                dropConnections = false;
            }
        }

        // Transfers that wait for their start time (a retry after a full disk), and at the
        // server's gate while the server fails.
        const auto now = juce::Time::getMillisecondCounter();
        int pollMs = 1000;
        for (auto& s : adds)
            waiting.push_back (s);
        adds.clear();
        for (auto it = waiting.begin(); it != waiting.end();)
        {
            auto& gate = ServerGate::forUrl ((*it)->url);
            const bool cancelled = std::find (cancels.begin(), cancels.end(), *it) != cancels.end();
            bool probe = false;
            if (cancelled || ((int)((*it)->startAt - now) <= 0 && gate.tryEnter (probe)))
            {
                if (! cancelled)
                {
                    (*it)->isProbe = probe;
                    adds.push_back (*it);
                }
                else
                {
                    assigned.fetch_sub (1); // never started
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
            runningCount.fetch_add (1);
            if (! transferRun::configure (*s))
            {
                ended (s, CURLE_UNSUPPORTED_PROTOCOL, false);
                continue;
            }
            onMulti[s->easy] = s;
            curl_multi_add_handle (multi, s->easy);
        }
        for (auto& s : cancels)
        {
            if (s->easy != nullptr && onMulti.erase (s->easy) > 0)
            {
                curl_multi_remove_handle (multi, s->easy);
                ended (s, CURLE_ABORTED_BY_CALLBACK, true);
            }
            transferRun::release (*s);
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
            auto it = onMulti.find (easy);
            if (it == onMulti.end())
                continue;
            auto s = it->second;
            onMulti.erase (it);
            curl_multi_remove_handle (multi, easy);
            ended (s, result, false);
        }

        // Transfers the rate limit paused go on as soon as the shared bucket holds bytes again,
        // the one held longest first: none waits behind the others for good.
        auto& limit = RateLimit::forAllTransfers();
        std::vector<std::pair<CURL*, Transfer::State*>> held;
        for (auto& [easy, s] : onMulti)
            if (s->pausedByLimit)
                held.emplace_back (easy, s.get());
        std::sort (held.begin(), held.end(),
                   [] (const auto& a, const auto& b)
                   { return a.second->pausedByLimitAtMs < b.second->pausedByLimitAtMs; });
        for (auto& [easy, s] : held)
        {
            if (const int wait = limit.msUntilAvailable (juce::Time::getMillisecondCounterHiRes()); wait > 0)
            {
                pollMs = juce::jmin (pollMs, wait);
                continue;
            }
            s->pausedByLimit = false;
            transferRun::counted (*s).streamsHeldByLimit.fetch_sub (1);
            curl_easy_pause (easy, CURLPAUSE_CONT);
        }

        owner.tick();
        curl_multi_poll (multi, nullptr, 0, pollMs, nullptr);
    }
}

//==============================================================================
TransferLanes& TransferLanes::instance()
{
    static TransferLanes lanes;
    return lanes;
}

TransferLanes::TransferLanes() : pool (firstLanes, juce::jlimit (1, mostLanes, settings().connectionsAtMost))
{
    ServerGate::forUrl ({}); // the gates are made first, so that they outlive the lanes that use them
}

TransferLanes::~TransferLanes()
{
    // Each lane's thread still ticks until it is joined: the lanes leave the array first.
    std::array<std::unique_ptr<TransferLane>, mostLanes> going;
    {
        const std::lock_guard<std::mutex> guard (lanesLock);
        going.swap (lanes);
    }
    // Destroyed with lanesLock free: a join under it would wait for a thread that is itself
    // waiting for the lock in tick().
    for (auto& lane : going)
        lane.reset();
}

void TransferLanes::letConnectionsGo()
{
    const std::lock_guard<std::mutex> guard (lanesLock);
    for (auto& lane : lanes)
        if (lane != nullptr)
            lane->letConnectionsGo();
}

// With loads {2, 0, 1} and only lane 1 avoided, lane 0 is taken first, lane 1 is passed over
// despite its load of 0, and lane 2 wins with 1 against 2. Empty input gives -1, which add() must
// not use as an index.
int TransferLanes::choose (const std::vector<int>& loads, const std::vector<bool>& avoided)
{
    // A lane to avoid only when every lane is one; else the least busy, and on a tie the
    // first, whose connection is the warmest.
    int chosen = -1;
    for (int i = 0; i < (int)loads.size(); ++i)
    {
        const auto at = (size_t)i;
        const bool better = chosen < 0 || (avoided[(size_t)chosen] && ! avoided[at]) ||
                            (avoided[(size_t)chosen] == avoided[at] && loads[at] < loads[(size_t)chosen]);
        if (better)
            chosen = i;
    }
    return chosen;
}

void TransferLanes::add (std::shared_ptr<Transfer::State> s, const std::vector<const TransferLane*>& avoid)
{
    TransferLane* chosen = nullptr;
    {
        const std::lock_guard<std::mutex> guard (lanesLock);
        const int wanted = pool.wanted();
        std::vector<int> loads;
        std::vector<bool> avoided;
        // Only the first `wanted` lanes are candidates. When the pool wants fewer, the later lanes
        // stay open and finish their work but get nothing new.
        for (int i = 0; i < wanted; ++i)
        {
            auto& lane = lanes[(size_t)i];
            if (lane == nullptr)
                lane = std::make_unique<TransferLane> (*this);
            loads.push_back (lane->load());
            avoided.push_back (std::find (avoid.begin(), avoid.end(), lane.get()) != avoid.end());
        }
        chosen = lanes[(size_t)choose (loads, avoided)].get();
    }
    // Set before the hand-over, which moves the pointer away; cancel() finds the lane through this
    // field, so it may only follow add().
    s->lane = chosen;
    chosen->add (std::move (s));
}

void TransferLanes::cancel (const std::shared_ptr<Transfer::State>& s) { s->lane->cancel (s); }

void TransferLanes::tick()
{
    int running = 0;
    const std::lock_guard<std::mutex> guard (lanesLock);
    for (auto& lane : lanes)
        if (lane != nullptr)
            running += lane->running();
    pool.observe (juce::Time::getMillisecondCounter(), transferRun::bytesReceived(), running);
}
