#include "Catalogue.h"

#include "Settings.h"
#include "system/OutsideText.h"

#include <algorithm>

namespace
{
// A list and the message for its absence. The name starts with a slash so that it can be appended
// directly to a folder path.
struct ListFile
{
    const char* name;
    const char* missingText;
};

using Streams = std::vector<std::unique_ptr<juce::InputStream>>;

/** Opens every list in order; false (and all closed) when one of them does not open. */
bool openAll (const juce::String& folder, const std::vector<const char*>& names, Streams& streams)
{
    for (auto* name : names)
    {
        auto stream = juce::File (folder + name).createInputStream();
        if (stream == nullptr || ! stream->openedOk())
        {
            streams.clear();
            return false;
        }
        // Read a line at a time: buffered, not a system call for every byte.
        streams.push_back (std::make_unique<juce::BufferedInputStream> (stream.release(), 1 << 16, true));
    }
    return true;
}

/** The words for the first list of `checkOrder` missing from the folder; empty when none is. */
juce::String firstMissing (const juce::String& folder, const std::vector<ListFile>& checkOrder)
{
    for (auto& list : checkOrder)
        if (! juce::File (folder + list.name).existsAsFile())
            return list.missingText;
    return {};
}

void deleteAll (const juce::String& folder, const std::vector<const char*>& names)
{
    for (auto* name : names)
        juce::File (folder + name).deleteFile();
}

// In this and the next two groups the position decides the field: the readers take list 0 as the
// path, list 1 as the name and so on. A change of order here needs the same change in the reader.
const std::vector<const char*> instrumentLists{ "/all_instrument_pathes.txt", "/all_instruments.txt",
                                                "/all_instruments_web.txt", "/all_instruments_where.txt",
                                                "/all_instruments_last_changed.txt" };

const std::vector<const char*> bigInstrumentLists{
    "/all_instrument_multipathes.txt",        "/all_instruments_multi.txt",      "/all_instruments_multi_web.txt",
    "/all_instruments_multi_index.txt",       "/all_instruments_multi_type.txt", "/all_instruments_multi_where.txt",
    "/all_instruments_multi_last_changed.txt"
};

const std::vector<const char*> chunkLists{ "/all_chunk_pathes.txt",      "/all_chunk_files.txt",
                                           "/all_chunk_files_web.txt",   "/all_chunk_files_exist.txt",
                                           "/all_chunk_files_where.txt", "/all_chunk_files_last_changed.txt" };
} // namespace

// Sets the order of fetching only. The readers go by the groups above, so reordering these names
// does not move a value to another field.
const std::vector<const char*> instrumentListsInDownloadOrder{
    "/all_instrument_multipathes.txt", "/all_instrument_pathes.txt",        "/all_instruments_web.txt",
    "/all_instruments_where.txt",      "/all_instruments_last_changed.txt", "/all_instruments.txt",
    "/all_instruments_multi.txt",      "/all_instruments_multi_web.txt",    "/all_instruments_multi_index.txt",
    "/all_instruments_multi_type.txt", "/all_instruments_multi_where.txt",  "/all_instruments_multi_last_changed.txt"
};

const std::vector<const char*> chunkListsInDownloadOrder{
    "/all_chunk_files.txt",       "/all_chunk_pathes.txt",      "/all_chunk_files_web.txt",
    "/all_chunk_files_exist.txt", "/all_chunk_files_where.txt", "/all_chunk_files_last_changed.txt"
};

namespace
{
/** Lines as the readers take them (one each until the stream is exhausted), but for empty
    lines at the end: a list that merely ends in a blank line still agrees. */
int linesIn (juce::InputStream& stream)
{
    int lines = 0, upToLastText = 0;
    while (! stream.isExhausted())
    {
        const auto line = outsideText::readLine (stream);
        ++lines;
        if (! line || line->isNotEmpty())
            upToLastText = lines;
    }
    return upToLastText;
}

/** Takes a record's fields, one line of its list each; a line that is no text marks the record
    unreadable (it is then left out of the catalogue and told, as an unsafe entry is). */
struct FieldReader
{
    explicit FieldReader (file5formats& e) : entry (e) {}

    juce::String text (juce::InputStream* list)
    {
        if (auto line = outsideText::readLine (*list))
            return *line;
        entry.unreadable = true;
        return "(not valid text)";
    }
    int number (juce::InputStream* list) { return outsideText::intValueOf (text (list)); }
    double version (juce::InputStream* list) { return outsideText::doubleValueOf (text (list)); }

    file5formats& entry;
};
} // namespace

namespace
{
/** One record a line of each list, until the first list ends. */
template <typename Fill> std::vector<file5formats> readRecords (const std::vector<juce::InputStream*>& lists, Fill fill)
{
    std::vector<file5formats> records;
    while (! lists[0]->isExhausted())
    {
        file5formats e;
        FieldReader read (e);
        fill (read, e);
        records.push_back (std::move (e));
    }
    return records;
}
} // namespace

std::vector<file5formats> readInstrumentRecords (const std::vector<juce::InputStream*>& lists)
{
    return readRecords (lists,
                        [&lists] (FieldReader& read, file5formats& e)
                        {
                            e.path = read.text (lists[0]);
                            e.name = read.text (lists[1]);
                            e.webName = read.text (lists[2]);
                            e.where = read.number (lists[3]);
                            e.lastChanged = read.version (lists[4]);
                        });
}

std::vector<file5formats> readPartRecords (const std::vector<juce::InputStream*>& lists)
{
    return readRecords (lists,
                        [&lists] (FieldReader& read, file5formats& e)
                        {
                            e.path = read.text (lists[0]);
                            e.name = read.text (lists[1]);
                            e.webName = read.text (lists[2]);
                            e.partIndex = read.text (lists[3]);
                            e.partType = read.text (lists[4]);
                            e.where = read.number (lists[5]);
                            e.lastChanged = read.version (lists[6]);
                        });
}

namespace
{
/** The text a field had in the record before when it is the same: the library's sound files
    come an instrument at a time, sharing their folder, address and exist text, and a shared
    text is stored once (a list of 100,000 files would otherwise hold each 100,000 times). */
void shareWithBefore (juce::String& field, const juce::String& before)
{
    if (field == before)
        field = before;
}
} // namespace

std::vector<file5formats> readSoundFileRecords (const std::vector<juce::InputStream*>& lists)
{
    file5formats before;
    return readRecords (lists,
                        [&lists, &before] (FieldReader& read, file5formats& e)
                        {
                            e.path = read.text (lists[0]);
                            e.name = read.text (lists[1]);

                            // Blanks, tabs and line ends each end a token; quoted text stays whole.
                            juce::StringArray tokens;
                            tokens.addTokens (read.text (lists[2]), true);
                            e.urlPrefix = tokens[0];
                            e.webName = tokens[1];

                            e.partType = read.text (lists[3]);
                            e.where = read.number (lists[4]);
                            e.lastChanged = read.version (lists[5]);

                            shareWithBefore (e.path, before.path);
                            shareWithBefore (e.urlPrefix, before.urlPrefix);
                            shareWithBefore (e.partType, before.partType);
                            before = e;
                        });
}

namespace
{
std::vector<juce::InputStream*> pointersTo (const Streams& streams)
{
    std::vector<juce::InputStream*> result;
    for (auto& s : streams)
        result.push_back (s.get());
    return result;
}
} // namespace

bool listsAgree (const juce::String& folder, juce::String& disagreeing)
{
    for (auto* group : { &instrumentLists, &bigInstrumentLists, &chunkLists })
    {
        // -1 means that no list of this group has been counted yet. It starts afresh for each
        // group, as only lists of the same group must match.
        int first = -1;
        for (auto* name : *group)
        {
            auto file = std::make_unique<juce::FileInputStream> (juce::File (folder + name));
            if (! file->openedOk())
                continue;
            juce::BufferedInputStream stream (file.release(), 1 << 16, true);
            const int lines = linesIn (stream);
            if (first < 0)
                first = lines;
            else if (lines != first)
            {
                disagreeing = juce::String (name).substring (1);
                return false;
            }
        }
    }
    return true;
}

juce::String listPastBounds (const juce::String& folder)
{
    const auto& bounds = settings();
    for (auto* group : { &instrumentLists, &bigInstrumentLists, &chunkLists })
        for (auto* name : *group)
        {
            const juce::File list (folder + name);
            if (list.getSize() > bounds.listFileBytesAtMost)
                return juce::String (name).substring (1);
            juce::FileInputStream in (list);
            if (! in.openedOk())
                continue;
            juce::int64 lines = 0;
            char last = '\n';
            std::vector<char> block (1 << 16);
            for (int n; (n = in.read (block.data(), (int)block.size())) > 0; last = block[(size_t)n - 1])
                lines += std::count (block.data(), block.data() + n, '\n');
            lines += last != '\n' ? 1 : 0; // a last line without its end counts too
            if (lines > bounds.listLinesAtMost)
                return juce::String (name).substring (1);
        }
    return {};
}

ListsRead readInstrumentLists (const juce::String& folder)
{
    static const std::vector<ListFile> checkOrder{
        { "/all_instruments_multi_where.txt", "Couldn't find BigInstrumentsFile_where\nCancelled" },
        { "/all_instruments_multi_last_changed.txt", "Couldn't find BigInstrumentsFile_lastchanged\nCancelled" },
        { "/all_instruments_where.txt", "Couldn't find InstrumentsFile_where\nCancelled" },
        { "/all_instruments_last_changed.txt", "Couldn't find InstrumentsFile_lastchanged\nCancelled" },
        { "/all_instrument_pathes.txt", "Couldn't find pathesOfInstrumentsFile\nCancelled" },
        { "/all_instruments.txt", "Couldn't find InstrumentsFile\nCancelled" },
        { "/all_instruments_web.txt", "Couldn't find webInstrumentsFile\nCancelled" },
        { "/all_instrument_multipathes.txt", "Couldn't find pathesOfBigInstrumentsFile\nCancelled" },
        { "/all_instruments_multi.txt", "Couldn't find BigInstrumentsFile\nCancelled" },
        { "/all_instruments_multi_web.txt", "Couldn't find webBigInstrumentsFile\nCancelled" },
        { "/all_instruments_multi_index.txt", "Couldn't find indexBigInstrumentsFile\nCancelled" },
        { "/all_instruments_multi_type.txt", "Couldn't find typeBigInstrumentsFile\nCancelled" },
    };

    ListsRead read;
    if (read.failure = firstMissing (folder, checkOrder); read.failure.isNotEmpty())
        return read;

    Streams inst, big;
    if (! openAll (folder, instrumentLists, inst) || ! openAll (folder, bigInstrumentLists, big))
    {
        read.failure = "Couldn't open Instrument list files\nCancelled";
        return read;
    }

    read.records = readInstrumentRecords (pointersTo (inst));
    read.partRecords = readPartRecords (pointersTo (big));

    inst.clear();
    big.clear();
    deleteAll (folder, instrumentLists);
    deleteAll (folder, bigInstrumentLists);
    return read;
}

ListsRead readSoundFileLists (const juce::String& folder)
{
    static const std::vector<ListFile> checkOrder{
        { "/all_chunk_pathes.txt", "Couldn't find pathesOfChunk_Files\nCancelled" },
        { "/all_chunk_files.txt", "Couldn't find Chunk_Filenames\nCancelled" },
        { "/all_chunk_files_web.txt", "Couldn't find Chunk_File_webnames\nCancelled" },
        { "/all_chunk_files_exist.txt", "Couldn't find Chunk_Files_exist\nCancelled" },
        { "/all_chunk_files_where.txt", "Couldn't find Chunk_Files_where\nCancelled" },
        { "/all_chunk_files_last_changed.txt", "Couldn't find Chunk_Files_last_changed\nCancelled" },
    };

    ListsRead read;
    if (read.failure = firstMissing (folder, checkOrder); read.failure.isNotEmpty())
        return read;

    Streams lists;
    if (! openAll (folder, chunkLists, lists))
    {
        read.failure = "Couldn't open chunk list files\nCancelled";
        return read;
    }

    read.records = readSoundFileRecords (pointersTo (lists));

    lists.clear();
    deleteAll (folder, chunkLists);
    return read;
}

bool isSafeRelativePath (const juce::String& text)
{
    if (text.isEmpty() || text.startsWithChar ('/') || text.startsWithChar ('\\') || text.startsWithChar ('~'))
        return false;
    for (auto* p = text.toRawUTF8(); *p != 0; ++p)
        if ((unsigned char)*p < 0x20 || *p == 0x7f)
            return false;
    // No Mac opens a longer path (PATH_MAX 1024, the library's own place included): a longer one
    // is no library's, and would only cost every check of it. (A name too long for the disk is
    // the disk's to refuse: it is told as a file that cannot be written.)
    if (text.getNumBytesAsUTF8() >= 1024)
        return false;

    // Every component names something: no "..", no "." and no empty one ("a//b", "a/"), which
    // would make the path name the folder above or the folder itself.
    juce::StringArray parts;
    parts.addTokens (text, "/\\", {});
    for (auto& part : parts)
        if (part.isEmpty() || part == "." || part == "..")
            return false;
    return true;
}

// The lengths 8 and 7 are those of the two schemes, so a scheme with nothing after it is refused.
// Upper and lower case count alike. A plain HTTP prefix passes only while baseUrl is not HTTPS
// itself.
bool isSafeSoundFileAddress (const juce::String& urlPrefix, const juce::String& baseUrl)
{
    if (urlPrefix.startsWithIgnoreCase ("https://"))
        return urlPrefix.length() > 8;
    return urlPrefix.startsWithIgnoreCase ("http://") && urlPrefix.length() > 7 &&
           ! baseUrl.startsWithIgnoreCase ("https://");
}

juce::String unsafeEntryReason (const file5formats& entry, bool isPart)
{
    if (entry.unreadable)
        return "a line of it in the lists is not valid text";
    if (! isSafeRelativePath (entry.path))
        return "unsafe path '" + entry.path + "'";
    if (! isSafeRelativePath (entry.name))
        return "unsafe name '" + entry.name + "'";
    if (isPart && (! isSafeRelativePath (entry.partType) || ! isSafeRelativePath (entry.partType + entry.partIndex)))
        return "unsafe part '" + entry.partType + entry.partIndex + "'";
    if (entry.where < 0 || entry.where > 2)
        return "unknown location " + juce::String (entry.where);
    // The address is the server's folder, then these: a '?' would start parameters, whose
    // %-escapes juce::URL decodes into bytes that need not be text, and a '#' would end it.
    if (entry.webName.containsAnyOf ("?#") || entry.urlPrefix.containsAnyOf ("?#"))
        return "its address on the server holds '?' or '#': '" + entry.urlPrefix + " " + entry.webName + "'";
    return {};
}
