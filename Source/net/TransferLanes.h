#pragma once

#include "ConnectionPool.h"
#include "TransferState.h"

#include <array>
#include <deque>
#include <map>
#include <thread>
#include <vector>

class TransferLanes;

/** A thread that runs transfers on one curl multi handle. Its connection cache keeps its
    connections to the server open between files; over HTTP/2 its transfers share one
    connection, over HTTP/1.1 each running transfer has one. */
class TransferLane
{
public:
    explicit TransferLane (TransferLanes& owner);
    ~TransferLane();

    void add (std::shared_ptr<Transfer::State> s);

    /** Takes the transfer out of the multi handle and waits until the thread has let go. */
    void cancel (const std::shared_ptr<Transfer::State>& s);

    /** Closes the connections it keeps, once no transfer runs on it. Any thread. */
    void letConnectionsGo();

    /** Transfers added and not yet ended or cancelled. Any thread. */
    int load() const { return assigned.load(); }

    /** Transfers on the multi handle now. Any thread. */
    int running() const { return runningCount.load(); }

private:
    void run();
    void ended (const std::shared_ptr<Transfer::State>& s, CURLcode result, bool cancelled);

    TransferLanes& owner;
    CURLM* multi = nullptr;
    std::thread thread;
    std::mutex queueLock;
    std::deque<std::shared_ptr<Transfer::State>> toAdd, toCancel;
    bool quit = false;
    bool dropConnections = false; // guarded by queueLock
    std::map<CURL*, std::shared_ptr<Transfer::State>> onMulti;
    std::vector<std::shared_ptr<Transfer::State>> waiting;
    std::atomic<int> assigned{ 0 }, runningCount{ 0 };
};

/** The program's transfer threads: each new transfer goes to the least busy of the lanes the
    connection pool wants, so that over HTTP/2 the transfers in flight are spread over that
    many connections instead of one. Lanes are made when first wanted and kept to the end. */
class TransferLanes
{
public:
    static constexpr int mostLanes = 8;
    static constexpr int firstLanes = 4;

    static TransferLanes& instance();
    ~TransferLanes();

    /** Hands the transfer to the least busy lane, preferring one not in `avoid` (the lanes
        that already carry another stream of the same file: streams of one file on one
        connection would share that connection's rate instead of adding to it). */
    void add (std::shared_ptr<Transfer::State> s, const std::vector<const TransferLane*>& avoid = {});
    void cancel (const std::shared_ptr<Transfer::State>& s);

    /** Every lane closes the connections it keeps once its transfers have ended (a pause). */
    void letConnectionsGo();

    /** The index of the lane a new stream goes to, given each lane's load and whether it
        already carries a stream of the same file. */
    static int choose (const std::vector<int>& loads, const std::vector<bool>& avoided);

    /** The connections the pool wants now. Any thread. */
    int connectionsWanted() const { return pool.wanted(); }

    /** Called by each lane's thread on every turn: the pool judges the link. */
    void tick();

private:
    TransferLanes();

    ConnectionPool pool;
    std::mutex lanesLock; // guards lanes and the pool's judgement
    std::array<std::unique_ptr<TransferLane>, mostLanes> lanes;
};
