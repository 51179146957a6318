// The range arithmetic of a file fetched in segments, from numbers as a record on disk or a
// server may give them: a split covers exactly the file, in at most the streams allowed, and
// what a resume asks for is exactly what the ranges on disk leave, inside the file.
#include "FuzzCheck.h"
#include "net/Segments.h"

#include <cstring>

namespace
{
struct Numbers
{
    const uint8_t* data;
    size_t size;
    juce::int64 next()
    {
        juce::int64 n = 0;
        const size_t take = size < sizeof (n) ? size : sizeof (n);
        std::memcpy (&n, data, take);
        data += take;
        size -= take;
        return n;
    }
};

/** The ranges follow one another from `from` to `to`, none empty. */
bool coverExactly (const std::vector<ByteRange>& ranges, juce::int64 from, juce::int64 to)
{
    for (const auto& r : ranges)
    {
        if (r.first != from || r.end <= r.first)
            return false;
        from = r.end;
    }
    return from == to;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    Numbers in{ data, size };
    const auto total = 1 + (in.next() & ((juce::int64 (1) << 44) - 1)); // up to 16 TiB
    const auto atLeast = 1 + (in.next() & ((juce::int64 (1) << 40) - 1));
    const auto firstPiece = 1 + (in.next() & ((juce::int64 (1) << 44) - 1)) % total;

    const auto whole = segmenting::splitOf (total, atLeast);
    fuzzCheck (coverExactly (whole, 0, total), "a split that does not cover the file");
    fuzzCheck ((int)whole.size() <= Segments::mostStreams, "more segments than streams");
    if (firstPiece < total)
    {
        const auto after = segmenting::splitAfterFirstPiece (total, firstPiece, atLeast);
        fuzzCheck (coverExactly (after, 0, total) && after[0].end == firstPiece,
                   "a split after the first piece that does not cover the file");
        fuzzCheck ((int)after.size() <= Segments::mostStreams, "more segments than streams");
    }

    // Ranges on disk as a record names them: any numbers at all.
    ResumePoint resume;
    resume.totalLength = total;
    resume.segmented = true;
    while (in.size >= 16)
    {
        const auto first = in.next() % (4 * total);
        const auto end = in.next() % (4 * total);
        (resume.have.size() <= resume.cut.size() ? resume.have : resume.cut).push_back ({ first, end });
    }
    const auto merged = mergedRanges (resume.have);
    for (size_t i = 0; i < merged.size(); ++i)
        fuzzCheck (merged[i].first < merged[i].end && (i == 0 || merged[i - 1].end < merged[i].first),
                   "merged ranges that overlap, touch or are empty");

    // What is missing and what is on disk (inside the file) together make the file, once each.
    auto onDisk = resume.have;
    onDisk.insert (onDisk.end(), resume.cut.begin(), resume.cut.end());
    std::vector<ByteRange> inside;
    for (auto r : mergedRanges (onDisk))
        if (r.first < total && r.end > 0)
            inside.push_back ({ juce::jmax<juce::int64> (r.first, 0), juce::jmin (r.end, total) });
    const auto missing = resume.missing();
    for (const auto& r : missing)
        fuzzCheck (0 <= r.first && r.first < r.end && r.end <= total, "a missing range outside the file");
    auto both = inside;
    both.insert (both.end(), missing.begin(), missing.end());
    juce::int64 covered = 0;
    for (const auto& r : mergedRanges (both))
        covered += r.end - r.first;
    juce::int64 sum = 0;
    for (const auto& r : both)
        sum += r.end - r.first;
    fuzzCheck (covered == total && sum == total, "missing and on disk do not make the file once");
    return 0;
}
