#include "Segments.h"

#include "system/FileHash.h"

#include "DiskSyncer.h"
#include "Settings.h"
#include "TransferLanes.h"

#include <algorithm>
#include <set>

std::atomic<bool> Segments::serverRefusesRanges{ false };

std::vector<ByteRange> mergedRanges (std::vector<ByteRange> ranges)
{
    ranges.erase (std::remove_if (ranges.begin(), ranges.end(), [] (const ByteRange& r) { return r.end <= r.first; }),
                  ranges.end());
    std::sort (ranges.begin(), ranges.end(), [] (const ByteRange& a, const ByteRange& b) { return a.first < b.first; });
    std::vector<ByteRange> merged;
    for (const auto& r : ranges)
    {
        if (! merged.empty() && r.first <= merged.back().end)
            merged.back().end = juce::jmax (merged.back().end, r.end);
        else
            merged.push_back (r);
    }
    return merged;
}

std::vector<ByteRange> ResumePoint::missing() const
{
    std::vector<ByteRange> gaps;
    juce::int64 from = 0;
    auto onDisk = have;
    onDisk.insert (onDisk.end(), cut.begin(), cut.end());
    for (const auto& r : mergedRanges (onDisk))
    {
        if (from >= totalLength)
            break; // a record changed on disk may name ranges past the end
        if (r.first > from)
            gaps.push_back ({ from, juce::jmin (r.first, totalLength) });
        from = juce::jmax (from, r.end);
    }
    if (from < totalLength)
        gaps.push_back ({ from, totalLength });
    return gaps;
}

namespace segmenting
{
namespace
{
std::shared_ptr<Transfer::State> streamFor (Transfer::State& transfer, const ByteRange& range)
{
    auto stream = std::make_shared<Transfer::State>();
    stream->url = transfer.url;
    stream->part = transfer.part;
    // What If-Range names: the file the transfer's own stream fetches.
    stream->resumeFrom = { 0, transfer.resumeFrom.totalLength, transfer.resumeFrom.validator, false, {}, {} };
    stream->syncWhenWhole = transfer.syncWhenWhole;
    stream->notes = transfer.notes;
    stream->startAt = juce::Time::getMillisecondCounter();
    stream->transfer = &transfer;
    stream->rangeFirst = range.first;
    stream->rangeEnd = range.end;
    return stream;
}

void setSegments (Transfer::State& transfer, std::shared_ptr<Segments> segments)
{
    const std::lock_guard<std::mutex> guard (transfer.lock);
    transfer.segments = std::move (segments);
}

std::shared_ptr<Segments> segmentsOf (Transfer::State& transfer)
{
    const std::lock_guard<std::mutex> guard (transfer.lock);
    return transfer.segments;
}

/** The bytes from `from` to `total` in at most `most` ranges of at least `atLeast` bytes (one
    when they are too few to split), of about equal length. */
void appendEvenRanges (std::vector<ByteRange>& ranges, juce::int64 from, juce::int64 total, juce::int64 atLeast,
                       int most)
{
    const auto rest = total - from;
    const auto count =
        (int)juce::jlimit ((juce::int64)1, (juce::int64)most, atLeast > 0 ? rest / atLeast : (juce::int64)1);
    // rest / count first: no product of two lengths overflows, whatever length is announced.
    const auto step = rest / count;
    for (int i = 0; i < count; ++i)
        ranges.push_back ({ from + step * i, i + 1 == count ? total : from + step * (i + 1) });
}
} // namespace

std::vector<ByteRange> splitOf (juce::int64 total, juce::int64 atLeast)
{
    std::vector<ByteRange> ranges;
    appendEvenRanges (ranges, 0, total, atLeast, Segments::mostStreams);
    return ranges;
}

std::vector<ByteRange> splitAfterFirstPiece (juce::int64 total, juce::int64 firstPiece, juce::int64 atLeast)
{
    std::vector<ByteRange> ranges{ { 0, firstPiece } };
    appendEvenRanges (ranges, firstPiece, total, atLeast, Segments::mostStreams - 1);
    return ranges;
}

namespace
{
std::mutex wholeLock;
std::set<juce::String> askedWhole;
} // namespace

void askWhole (const juce::String& url)
{
    const std::lock_guard<std::mutex> guard (wholeLock);
    askedWhole.insert (url);
}

bool asksWhole (const juce::String& url)
{
    const std::lock_guard<std::mutex> guard (wholeLock);
    return askedWhole.count (url) > 0;
}

std::vector<ByteRange> plannedSplit (const Transfer::State& transfer, const juce::String& validator)
{
    const auto total = transfer.total.load();
    if (Segments::serverRefusesRanges.load() || asksWhole (transfer.url) || ! transfer.head.acceptsRanges ||
        total <= 0 || ! ResumePoint::isUsableValidator (validator)) // nothing would prove the segments are of one file
        return {};
    auto ranges = splitOf (total, settings().segmentBytesAtLeast);
    return ranges.size() >= 2 ? ranges : std::vector<ByteRange>{};
}

void split (Transfer::State& transfer, const std::vector<ByteRange>& ranges, const juce::String& validator)
{
    const auto total = transfer.total.load();
    transfer.resumeFrom = { 0, total, validator, false, {}, {} };
    auto segments = std::make_shared<Segments>();
    segments->notEnded = (int)ranges.size();
    for (size_t i = 1; i < ranges.size(); ++i)
        segments->streams.push_back (streamFor (transfer, ranges[i]));
    transfer.rangeFirst = ranges[0].first;
    transfer.rangeEnd = ranges[0].end;
    setSegments (transfer, std::move (segments));
    startStreams (transfer);
}

void prepareResumed (Transfer::State& transfer)
{
    auto ranges = transfer.resumeFrom.missing();
    while ((int)ranges.size() > Segments::mostStreams)
    {
        // Many small gaps (a damaged record): the last ones come as one range, the bytes
        // between them again.
        ranges[ranges.size() - 2].end = ranges.back().end;
        ranges.pop_back();
    }
    auto segments = std::make_shared<Segments>();
    segments->complete = mergedRanges (transfer.resumeFrom.have);
    // Bytes a cut stream wrote are continued after, but stay unvouched for: the file's next
    // sync takes them to the disk with the segment that completes them.
    segments->partial = mergedRanges (transfer.resumeFrom.cut);
    segments->notEnded = (int)ranges.size();
    for (size_t i = 1; i < ranges.size(); ++i)
        segments->streams.push_back (streamFor (transfer, ranges[i]));
    // Nothing missing: the last byte is asked for again, so the server still vouches for the file.
    const auto own =
        ranges.empty() ? ByteRange{ transfer.resumeFrom.totalLength - 1, transfer.resumeFrom.totalLength } : ranges[0];
    if (ranges.empty())
        segments->notEnded = 1;
    transfer.rangeFirst = own.first;
    transfer.rangeEnd = own.end;
    juce::int64 onDisk = 0;
    auto onDiskRanges = segments->complete;
    onDiskRanges.insert (onDiskRanges.end(), segments->partial.begin(), segments->partial.end());
    for (const auto& r : mergedRanges (onDiskRanges))
        onDisk += r.end - r.first;
    transfer.onDisk.store (onDisk - (ranges.empty() ? 1 : 0));
    setSegments (transfer, std::move (segments));
}

void startStreams (Transfer::State& transfer)
{
    if (auto segments = segmentsOf (transfer))
    {
        std::vector<std::shared_ptr<Transfer::State>> streams;
        {
            const std::lock_guard<std::mutex> guard (segments->lock);
            if (! segments->started)
                streams = segments->streams;
            segments->started = true;
        }
        // Each stream on a connection of its own, where the pool has enough.
        std::vector<const TransferLane*> used{ transfer.lane };
        for (auto& stream : streams)
        {
            TransferLanes::instance().add (stream, used);
            used.push_back (stream->lane);
        }
    }
}

void streamEnded (Transfer::State& stream, bool complete, bool cancelled)
{
    auto& transfer = transferRun::counted (stream);
    auto segments = segmentsOf (transfer);
    if (&stream != &transfer)
    {
        // What the owner reads of the whole transfer.
        if (stream.serverFailed.load())
            transfer.serverFailed.store (true);
        if (stream.diskFull.load())
            transfer.diskFull.store (true);
        if (stream.cannotWrite.load())
            transfer.cannotWrite.store (true);
        if (stream.resumeRefused.load())
            transfer.resumeRefused.store (true);
        if (transfer.transportResult.load() == 0)
            transfer.transportResult.store (stream.transportResult.load());
        transfer.retryAfterMs.store (juce::jmax (transfer.retryAfterMs.load(), stream.retryAfterMs.load()));
    }

    bool last = false, whole = false, anyCancelled = false;
    {
        const std::lock_guard<std::mutex> guard (segments->lock);
        if (complete)
            segments->complete.push_back ({ stream.rangeFirst, stream.rangeEnd });
        else if (! stream.writeFailed && stream.position > stream.rangeFirst)
            segments->partial.push_back ({ stream.rangeFirst, stream.position });
        segments->allComplete = segments->allComplete && complete;
        segments->anyCancelled = segments->anyCancelled || cancelled;
        last = --segments->notEnded == 0;
        whole = segments->allComplete;
        anyCancelled = segments->anyCancelled;
    }
    // Each segment is on the disk already; the library's manifest keeps a sound file's hash,
    // read back here while its pages are still in memory (in order: the segments came in any).
    // Packages are not kept: their unpacking hashes what comes out of them.
    if (last && whole && ! anyCancelled && transfer.syncWhenWhole && transfer.notes != nullptr &&
        transfer.notes->isNoting())
        if (const auto hash = hashOfFile (transfer.part))
            transfer.notes->note (transfer.part, *hash);
    if (last)
        transferRun::conclude (transfer, whole && ! anyCancelled, anyCancelled);
}

void stopStreams (Transfer::State& transfer)
{
    auto segments = segmentsOf (transfer);
    if (segments == nullptr)
        return;
    std::vector<std::shared_ptr<Transfer::State>> streams;
    {
        const std::lock_guard<std::mutex> guard (segments->lock);
        streams = segments->streams;
    }
    for (auto& stream : streams)
        if (stream->lane != nullptr)
            TransferLanes::instance().cancel (stream);
}

std::vector<ByteRange> rangesOnDisk (Transfer::State& transfer, bool withCutOnes)
{
    auto segments = segmentsOf (transfer);
    if (segments == nullptr)
        return {};
    const std::lock_guard<std::mutex> guard (segments->lock);
    auto ranges = segments->complete;
    if (withCutOnes)
        ranges.insert (ranges.end(), segments->partial.begin(), segments->partial.end());
    return mergedRanges (ranges);
}
} // namespace segmenting
