/*
 * Remembers the content hash of each file noted during a run, keyed by the file's stamp, in a map
 * backed by an append-only journal. startIn must come first, since note drops what arrives before
 * it or after stop. A continued run refills the map from the journal, so hashOf answers for
 * earlier files too. One mutex guards map, journal and flag.
 */
#include "WrittenFiles.h"
#include "system/OutsideText.h"

#include "CheckedLines.h"
#include "system/CreatedFiles.h"

#include <fcntl.h>
#include <unistd.h>

void WrittenFiles::startIn (const juce::File& preliminaryFolder, bool continuing)
{
    const auto file = preliminaryFolder.getChildFile (journalName);
    const std::lock_guard<std::mutex> hold (lock);
    if (journal >= 0)
        ::close (journal);
    hashes.clear();
    if (continuing && file.existsAsFile())
    {
        // A line that fails its checksum or lacks four fields is skipped and reading goes on; for
        // a repeated stamp the later line wins.
        const auto lines = outsideText::wellFormedLinesOf (file);
        juce::StringArray f;
        for (auto& line : lines)
            if (decodeCheckedLine (line, f) && f.size() == 4)
                if (const auto hash = hashFromText (f[3]))
                    hashes[{ (std::uint64_t)outsideText::largeIntValueOf (f[0]), outsideText::largeIntValueOf (f[1]),
                             outsideText::largeIntValueOf (f[2]) }] = *hash;
    }
    // Each line one write, without a sync: the files it names are synced before they count.
    journal = createdFiles::open (file, O_WRONLY | O_CREAT | O_APPEND | (continuing ? 0 : O_TRUNC));
    // Set even when the journal did not open: hashes are then kept in memory only.
    noting = true;
}

void WrittenFiles::stop()
{
    const std::lock_guard<std::mutex> hold (lock);
    if (journal >= 0)
        ::close (journal);
    // Reset so that a second stop, as from the destructor, cannot close a descriptor number since
    // reused.
    journal = -1;
    noting = false;
    hashes.clear();
}

bool WrittenFiles::isNoting() const
{
    const std::lock_guard<std::mutex> hold (lock);
    return noting;
}

void WrittenFiles::note (const juce::File& file, std::uint64_t hash)
{
    // Stamped before locking, so other threads don't wait on this disk access.
    const auto stamp = stampOf (file);
    if (! stamp.exists)
        return;
    const std::lock_guard<std::mutex> hold (lock);
    if (! noting)
        return;
    hashes[{ stamp.fileNumber, stamp.size, stamp.modifiedNs }] = hash;
    if (journal >= 0)
    {
        const auto line = encodeCheckedLine ({ juce::String ((juce::int64)stamp.fileNumber), juce::String (stamp.size),
                                               juce::String (stamp.modifiedNs), hashText (hash) });
        const auto utf8 = line.toUTF8();
        // sizeInBytes counts the terminating null, which must stay out of the journal.
        [[maybe_unused]] const auto written = ::write (journal, utf8.getAddress(), utf8.sizeInBytes() - 1);
    }
}

std::optional<std::uint64_t> WrittenFiles::hashOf (const FileStamp& stamp) const
{
    if (! stamp.exists)
        return std::nullopt;
    const std::lock_guard<std::mutex> hold (lock);
    // All three values must match: a file noted at size 10 and now 12 finds nothing.
    const auto found = hashes.find ({ stamp.fileNumber, stamp.size, stamp.modifiedNs });
    return found != hashes.end() ? std::optional<std::uint64_t> (found->second) : std::nullopt;
}
