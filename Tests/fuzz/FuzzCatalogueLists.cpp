// The catalogue's lists, read line by line together (the input cut into six lists at 0xFE):
// every record is text JUCE can hold, and one the filter lets through stays inside the library
// (no absolute path, no "..", a location that exists).
#include "FuzzCheck.h"
#include "catalogue/Catalogue.h"

namespace
{
void checkRecords (const std::vector<file5formats>& records, bool parts)
{
    for (const auto& e : records)
    {
        for (auto* text : { &e.path, &e.name, &e.webName, &e.partIndex, &e.partType, &e.urlPrefix })
            fuzzCheck (juce::CharPointer_UTF8::isValidString (text->toRawUTF8(), 1 << 24), "a field not valid");
        if (unsafeEntryReason (e, parts).isNotEmpty())
            continue;
        fuzzCheck (! e.unreadable, "an unreadable record passed the filter");
        fuzzCheck (isSafeRelativePath (e.path) && isSafeRelativePath (e.name), "an unsafe path passed the filter");
        fuzzCheck (e.where >= 0 && e.where <= 2, "an unknown location passed the filter");
        // What a transfer makes of it.
        const juce::URL url ("https://127.0.0.1/files/software/x/instruments/" + e.webName + ".zip");
        (void)url.getSubPath();
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto pieces = piecesOf (data, size, 7);
    std::vector<std::unique_ptr<juce::MemoryInputStream>> streams;
    std::vector<juce::InputStream*> lists;
    for (const auto& piece : pieces)
    {
        streams.push_back (std::make_unique<juce::MemoryInputStream> (piece.data(), piece.size(), true));
        lists.push_back (streams.back().get());
    }
    checkRecords (readPartRecords (lists), true);
    for (auto& s : streams)
        s->setPosition (0);
    checkRecords (readSoundFileRecords ({ lists.begin(), lists.begin() + 6 }), false);
    for (auto& s : streams)
        s->setPosition (0);
    checkRecords (readInstrumentRecords ({ lists.begin(), lists.begin() + 5 }), false);
    return 0;
}
