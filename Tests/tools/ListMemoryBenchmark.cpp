// What the catalogue's records cost in memory when every list is at its bounds (the most lines
// a list may have, or the most bytes), with the program's own readers:
//   list_memory_benchmark FOLDER lines|bytes
// writes the eighteen lists into FOLDER ("lines": as many short lines as allowed; "bytes": as
// large as allowed, in as many lines), checks that none is past its bounds, reads all three
// groups as the catalogue job does and keeps them, then prints the peak resident memory before
// and after the reading.
#include "Settings.h"
#include "catalogue/Catalogue.h"

#include <iostream>
#include <sys/resource.h>

namespace
{
long peakKilobytes()
{
    rusage usage{};
    getrusage (RUSAGE_SELF, &usage);
#if defined(__APPLE__)
    return usage.ru_maxrss / 1024; // bytes there
#else
    return usage.ru_maxrss;
#endif
}

std::vector<std::unique_ptr<juce::InputStream>> open (const juce::File& folder, const std::vector<const char*>& names)
{
    std::vector<std::unique_ptr<juce::InputStream>> streams;
    for (auto* name : names)
        streams.push_back (std::make_unique<juce::BufferedInputStream> (
            new juce::FileInputStream (folder.getChildFile (juce::String (name).substring (1))), 1 << 16, true));
    return streams;
}

std::vector<juce::InputStream*> pointers (const std::vector<std::unique_ptr<juce::InputStream>>& streams)
{
    std::vector<juce::InputStream*> p;
    for (auto& s : streams)
        p.push_back (s.get());
    return p;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc < 3)
        return 2;
    const juce::File folder (argv[1]);
    const bool byLines = juce::String (argv[2]) == "lines";
    const auto& bounds = settings();
    const int lines = bounds.listLinesAtMost;
    // "bytes": lines as long as the size bound allows at the most lines a list may have.
    const int lineBytes = byLines ? 8 : (int)(bounds.listFileBytesAtMost / lines) - 1;
    folder.createDirectory();
    std::string line (lineBytes, 'a');
    std::vector<const char*> all (instrumentListsInDownloadOrder);
    all.insert (all.end(), chunkListsInDownloadOrder.begin(), chunkListsInDownloadOrder.end());
    for (auto* name : all)
    {
        juce::FileOutputStream out (folder.getChildFile (juce::String (name).substring (1)));
        out.setPosition (0);
        out.truncate();
        for (int i = 0; i < lines; ++i)
        {
            out.write (line.data(), line.size());
            out.writeByte ('\n');
        }
    }
    if (const auto past = listPastBounds (folder.getFullPathName()); past.isNotEmpty())
    {
        std::cerr << "past its bounds: " << past << "\n";
        return 1;
    }

    const auto before = peakKilobytes();
    const auto instrumentStreams =
        open (folder, { "/all_instrument_pathes.txt", "/all_instruments.txt", "/all_instruments_web.txt",
                        "/all_instruments_where.txt", "/all_instruments_last_changed.txt" });
    const auto partStreams = open (folder, { "/all_instrument_multipathes.txt", "/all_instruments_multi.txt",
                                             "/all_instruments_multi_web.txt", "/all_instruments_multi_index.txt",
                                             "/all_instruments_multi_type.txt", "/all_instruments_multi_where.txt",
                                             "/all_instruments_multi_last_changed.txt" });
    const auto soundStreams = open (folder, { "/all_chunk_pathes.txt", "/all_chunk_files.txt",
                                              "/all_chunk_files_web.txt", "/all_chunk_files_exist.txt",
                                              "/all_chunk_files_where.txt", "/all_chunk_files_last_changed.txt" });
    const auto instruments = readInstrumentRecords (pointers (instrumentStreams));
    const auto parts = readPartRecords (pointers (partStreams));
    const auto sounds = readSoundFileRecords (pointers (soundStreams));
    const auto after = peakKilobytes();

    std::cout << (byLines ? "lines" : "bytes") << ": " << lines << " lines of " << lineBytes << " bytes per list, "
              << instruments.size() + parts.size() + sounds.size() << " records; peak resident " << before / 1024
              << " MiB before reading, " << after / 1024 << " MiB after\n";
    return 0;
}
