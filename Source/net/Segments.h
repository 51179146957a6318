#pragma once

#include "TransferState.h"

#include <vector>

/** The streams of one transfer fetched in segments, and what each left on disk. A big file
    comes over several connections at once instead of being held to one stream's rate: every
    stream writes its own range of the one part file, asking with If-Range for the file the
    others fetch, and the file is whole only once every segment is. A segment counts only when
    its stream wrote all of it and synced it to the disk. */
struct Segments
{
    static constexpr int mostStreams = 4;

    /** The server did not honour a segment's Range: from then on every file comes as one
        stream. Any thread. */
    static std::atomic<bool> serverRefusesRanges;

    std::mutex lock;
    std::vector<std::shared_ptr<Transfer::State>> streams; // the further streams
    bool started = false;                                  // handed to the transfer threads
    int notEnded = 0;                                      // streams, the transfer's own included
    bool allComplete = true, anyCancelled = false;
    std::vector<ByteRange> complete; // whole segments on disk, and the ranges a resume found there
    std::vector<ByteRange> partial;  // the start of a segment whose stream was cut short
};

namespace segmenting
{
/** The ranges a file of `total` bytes is fetched in: segments of at least `atLeast` bytes,
    at most Segments::mostStreams; one range when the file is too small to split. */
std::vector<ByteRange> splitOf (juce::int64 total, juce::int64 atLeast);

/** The ranges of a file of `total` bytes whose first `firstPiece` bytes its own stream
    fetches: that piece, then the rest in segments of at least `atLeast` bytes (at most
    Segments::mostStreams ranges in all). */
std::vector<ByteRange> splitAfterFirstPiece (juce::int64 total, juce::int64 firstPiece, juce::int64 atLeast);

/** The file at `url` answered its first piece in a way that cannot be split: from now on it is
    asked for whole. Any thread. */
void askWhole (const juce::String& url);
bool asksWhole (const juce::String& url);

/** The ranges the whole file just answered (200) is fetched in: several when it is big, the
    server can send ranges and the validator proves they are of one file; else none. */
std::vector<ByteRange> plannedSplit (const Transfer::State& transfer, const juce::String& validator);

/** Splits the transfer whose own stream has just opened the part file for `ranges` (from
    plannedSplit), and starts the further streams. Its own stream's thread. */
void split (Transfer::State& transfer, const std::vector<ByteRange>& ranges, const juce::String& validator);

/** A transfer that continues a part file written in segments: its own stream fetches the first
    missing range, further streams the others (at most Segments::mostStreams in all: the last
    gaps are fetched as one). Before it starts. */
void prepareResumed (Transfer::State& transfer);

/** Hands the further streams to the transfer threads (after prepareResumed or a split), once. */
void startStreams (Transfer::State& transfer);

/** A stream has ended: notes its range, and concludes the transfer when it was the last. The
    stream's thread. */
void streamEnded (Transfer::State& stream, bool complete, bool cancelled);

/** Stops the further streams and waits until their threads have let go. The owner. */
void stopStreams (Transfer::State& transfer);

/** What a transfer's segments left on disk: the complete ones, and with the cut ones too. */
std::vector<ByteRange> rangesOnDisk (Transfer::State& transfer, bool withCutOnes);
} // namespace segmenting
