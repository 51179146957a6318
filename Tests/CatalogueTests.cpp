/*
 * Checks how downloaded catalogue lists become entries, and which entries are refused. The fixture
 * tests write list files into a preliminary folder, call a reader on the component, and then look
 * at its entry vectors, its comment label and the files left in the folder. The two readers need
 * different lists, so a test writes what its reader expects and leaves out or spoils just what it
 * is about. The safety tests need no folder: they fill an entry or an address by hand and compare
 * the verdict, where an empty reason means accepted.
 */
#include <gtest/gtest.h>

#include <thread>

#include "Fixtures.h"
#include "catalogue/Catalogue.h"
#include "worker/CatalogueLists.h"

namespace
{
// writeAll gets the length of these arrays as a separate number (5, 7 and 6), so a list added to
// one needs its calls changed as well. readFile5formats takes these five together with the seven
// of bigLists.
const char* const instrumentLists[] = { "all_instrument_pathes.txt", "all_instruments.txt", "all_instruments_web.txt",
                                        "all_instruments_where.txt", "all_instruments_last_changed.txt" };
const char* const bigLists[] = { "all_instrument_multipathes.txt",        "all_instruments_multi.txt",
                                 "all_instruments_multi_web.txt",         "all_instruments_multi_index.txt",
                                 "all_instruments_multi_type.txt",        "all_instruments_multi_where.txt",
                                 "all_instruments_multi_last_changed.txt" };
// Only readChunkformats needs these; readFile5formats succeeds without them.
const char* const chunkLists[] = { "all_chunk_pathes.txt",      "all_chunk_files.txt",
                                   "all_chunk_files_web.txt",   "all_chunk_files_exist.txt",
                                   "all_chunk_files_where.txt", "all_chunk_files_last_changed.txt" };
} // namespace

class CatalogueReader : public DistributionFixture
{
protected:
    void SetUp() override
    {
        DistributionFixture::SetUp();
        serve ({});
        c = makeComponent();
        c->preliminaryFolderPath = temp.file ("P").getFullPathName();
        juce::File (c->preliminaryFolderPath).createDirectory();
    }

    void write (const char* list, const std::string& bytes)
    {
        juce::File (c->preliminaryFolderPath + "/" + list).replaceWithData (bytes.data(), bytes.size());
        // JUCE's replaceWithData deletes the file when given no bytes, so an empty list would be a
        // missing one. create() puts an empty file there and leaves a file that already exists as
        // it is.
        juce::File (c->preliminaryFolderPath + "/" + list).create();
    }
    void writeAll (const char* const* lists, size_t n, const char* bytes)
    {
        for (size_t i = 0; i < n; ++i)
            write (lists[i], bytes);
    }
    // A member of the derived fixture, so it is destroyed before the base fixture's members, such
    // as the temporary folder its path points into.
    std::unique_ptr<MainComponent> c;
};

// An empty list is valid input and gives no entries; only a missing file makes a reader fail.
TEST_F (CatalogueReader, EmptyListsGiveEmptyCataloguesAndAreDeleted)
{
    writeAll (instrumentLists, 5, "");
    writeAll (bigLists, 7, "");
    writeAll (chunkLists, 6, "");
    EXPECT_TRUE (readFile5formats (c.get()));
    EXPECT_TRUE (readChunkformats (c.get()));
    EXPECT_TRUE (c->instrumentEntries.empty());
    EXPECT_TRUE (c->chunkEntries.empty());
    // All 5 + 7 + 6 = 18 lists are gone: a successful read deletes what it has read.
    EXPECT_EQ (juce::File (c->preliminaryFolderPath).getNumberOfChildFiles (juce::File::findFiles), 0);
}

TEST_F (CatalogueReader, LineEndsAndNumbersAreReadAsTheyStand)
{
    write ("all_instrument_pathes.txt", "brass/horns/horn in f\r\nstrings/v1\r\nlast\r\n");
    // The explicit length of 18 keeps the bytes after the NUL, where a plain literal would end.
    // The lines are horn, violin, x and last, one more than there are paths.
    write ("all_instruments.txt", std::string ("horn\rviolin\0x\nlast", 18)); // CR, then a NUL end lines
    write ("all_instruments_web.txt", "h\nv\nl");
    // The number is read past a leading blank and up to the first other character, so " 2x" gives
    // 2. The third entry has no line here and gets 0.
    write ("all_instruments_where.txt", "1\n 2x\n"); // only two lines
    // Reading stops at the comma, so "2,05" gives 2.0 whatever the system's number format; text
    // without a number gives 0.
    write ("all_instruments_last_changed.txt", "2.05\n2,05\nnone");
    writeAll (bigLists, 7, "");
    ASSERT_TRUE (readFile5formats (c.get()));

    // Three entries, although the names have four lines and the where list two: surplus lines are
    // dropped, missing ones leave defaults, and the line end after the last path adds no entry.
    ASSERT_EQ (c->instrumentEntries.size(), 3u);
    const auto& e = c->instrumentEntries;
    EXPECT_EQ (e[0].path, "brass/horns/horn in f");
    EXPECT_EQ (e[0].name, "horn");
    EXPECT_EQ (e[1].name, "violin");
    EXPECT_EQ (e[2].name, "x");
    EXPECT_EQ (e[2].webName, "l");
    EXPECT_EQ (e[0].where, 1);
    EXPECT_EQ (e[1].where, 2);
    EXPECT_EQ (e[2].where, 0);
    EXPECT_DOUBLE_EQ (e[0].lastChanged, 2.05);
    EXPECT_DOUBLE_EQ (e[1].lastChanged, 2.0);
    EXPECT_DOUBLE_EQ (e[2].lastChanged, 0.0);
}

TEST_F (CatalogueReader, ChunkWebLinesSplitAtEveryBlank)
{
    writeAll (chunkLists, 6, "");
    write ("all_chunk_pathes.txt", "a\nb\nc\n");
    // The first token becomes urlPrefix and the second webName. In the third line the quotes hold
    // "quoted part" together as one token, and they stay in the result.
    write ("all_chunk_files_web.txt", "https://host/files/software stem\nhttps://h  stem\n\"quoted part\" stem\n");
    // The text is kept as partType unchanged, so "istrue" is neither turned into a truth value nor
    // refused.
    write ("all_chunk_files_exist.txt", "true\nfalse\nistrue\n");
    ASSERT_TRUE (readChunkformats (c.get()));
    const auto& e = c->chunkEntries;
    ASSERT_EQ (e.size(), 3u);
    EXPECT_EQ (e[0].urlPrefix, "https://host/files/software");
    EXPECT_EQ (e[0].webName, "stem");
    EXPECT_EQ (e[1].webName, "") << "two blanks make an empty second token";
    EXPECT_EQ (e[2].urlPrefix, "\"quoted part\"");
    EXPECT_EQ (e[2].partType, "istrue");
    EXPECT_DOUBLE_EQ (e[0].lastChanged, 0.0);
}

TEST_F (CatalogueReader, TheFirstMissingListInCheckOrderIsNamed)
{
    writeAll (instrumentLists, 5, "x\n");
    writeAll (bigLists, 7, "x\n");
    juce::File (c->preliminaryFolderPath + "/all_instruments_multi_type.txt").deleteFile();
    juce::File (c->preliminaryFolderPath + "/all_instruments_where.txt").deleteFile();
    EXPECT_FALSE (readFile5formats (c.get()));
    // Two lists are missing, one from each group; the one checked first is named, not the one
    // deleted first.
    EXPECT_EQ (c->commentLabel.getText(), "Couldn't find InstrumentsFile_where\nCancelled");
    EXPECT_TRUE (c->instrumentEntries.empty());
    // 12 lists were written and two removed, so the 10 left show that a failed read deletes
    // nothing.
    EXPECT_EQ (juce::File (c->preliminaryFolderPath).getNumberOfChildFiles (juce::File::findFiles), 10);

    writeAll (chunkLists, 6, "x\n");
    juce::File (c->preliminaryFolderPath + "/all_chunk_files_last_changed.txt").deleteFile();
    EXPECT_FALSE (readChunkformats (c.get()));
    EXPECT_EQ (c->commentLabel.getText(), "Couldn't find Chunk_Files_last_changed\nCancelled");
}

TEST_F (CatalogueReader, OnTheWorkerThreadItsCommentIsHandedToTheMessageThread)
{
    writeAll (instrumentLists, 5, "x\n");
    writeAll (bigLists, 7, "x\n");
    juce::File (c->preliminaryFolderPath + "/all_instruments.txt").deleteFile();
    c->commentLabel.setText ("before", juce::dontSendNotification);

    // Starts as true so that the false expected below can only come from the reader.
    bool result = true;
    std::thread worker ([&] { result = readFile5formats (c.get()); });
    // No messages are pumped until the join returns, so a label changed by then would have been
    // changed directly by the worker. The join also orders the write of result before its reading.
    worker.join();
    EXPECT_FALSE (result);
    EXPECT_EQ (c->commentLabel.getText(), "before") << "a worker never touches a component";
    EXPECT_TRUE (
        pumpUntil ([&] { return c->commentLabel.getText() == "Couldn't find InstrumentsFile\nCancelled"; }, 2000));
}

// One line in the instrument lists and two in the big ones let the sizes 1 and 2 tell the two
// vectors apart. No chunk list is written, so the second read fails at its first list.
TEST_F (CatalogueReader, AFailingChunkReadKeepsTheInstruments)
{
    writeAll (instrumentLists, 5, "x\n");
    writeAll (bigLists, 7, "y\nz\n");
    ASSERT_TRUE (readFile5formats (c.get()));
    EXPECT_FALSE (readChunkformats (c.get()));
    EXPECT_EQ (c->commentLabel.getText(), "Couldn't find pathesOfChunk_Files\nCancelled");
    EXPECT_EQ (c->instrumentEntries.size(), 1u);
    EXPECT_EQ (c->bigInstrumentEntries.size(), 2u);
    EXPECT_TRUE (c->chunkEntries.empty());
}

// A '?' in a name on the server starts an address's parameters, whose %-escapes juce::URL decodes
// into bytes that need not be text (the catalogue lists' fuzzer found it in its hour: JUCE's
// own check fired in String::fromUTF8). Such an entry is listed wrongly; the names the library
// has (blanks, escapes, accents elsewhere) stay allowed.
TEST (CatalogueSafety, NamesOnTheServerThatAnAddressWouldTakeApartAreUnsafe)
{
    const struct
    {
        const char* prefix;
        const char* webName;
        bool safe;
    } cases[] = {
        { "", "horn_in_f", true },
        { "", "horn%20in%20f", true },
        { "https://dl.example.com/sounds", "horn_in_f_c0.dat", true },
        { "", "horn?a=%E0AAAA", false },
        { "", "horn#part", false },
        { "https://dl.example.com/s?key=%C0%80", "horn_in_f_c0.dat", false },
    };
    for (const auto& k : cases)
    {
        file5formats e;
        e.path = "brass/horns/horn in f";
        e.name = "horn in f";
        e.urlPrefix = k.prefix;
        e.webName = k.webName;
        // The second argument is false for a whole instrument and true for a part, whose partType
        // and partIndex are then checked too.
        EXPECT_EQ (unsafeEntryReason (e, false).isEmpty(), k.safe) << k.prefix << " " << k.webName;
        if (! k.safe)
            continue;
        const juce::URL url ("https://127.0.0.1/files/software/x/instruments/" + e.webName + ".zip");
        for (auto& value : url.getParameterValues())
            EXPECT_TRUE (juce::CharPointer_UTF8::isValidString (value.toRawUTF8(), 1 << 20));
    }
}

TEST (CatalogueSafety, EntriesThatWouldLeaveTheLibraryAreUnsafe)
{
    file5formats ok;
    ok.path = "brass/horns/horn in f";
    // Two dots inside a name are harmless; only a segment that consists of dots is refused.
    ok.name = "horn..in f";
    EXPECT_EQ (unsafeEntryReason (ok, false), "");

    // Each pair is a path and a name with one of them bad: empty, absolute, climbing, starting at
    // the home folder, with backslashes, with an empty or dot segment, or with a control
    // character.
    const std::pair<const char*, const char*> unsafe[] = { { "", "n" },     { "/etc", "n" }, { "a/../../x", "n" },
                                                           { "..", "n" },   { "a", "../x" }, { "a", "/x" },
                                                           { "a", "" },     { "~/x", "n" },  { "a\\..\\b", "n" },
                                                           { ".", "n" },    { "a/.", "n" },  { "a/", "n" },
                                                           { "a//b", "n" }, { "a", "." },    { "a", "x\ty" } };
    for (auto& [path, name] : unsafe)
    {
        file5formats e;
        e.path = path;
        e.name = name;
        EXPECT_NE (unsafeEntryReason (e, false), "") << path << " " << name;
    }

    // Longer than a Mac can open: no library's (and each costs every check of it).
    const struct
    {
        // 127 times the 8 bytes of "section/" plus "horn" is 1,020 bytes and passes. The last path
        // has 600 x 2 + 1 = 1,201 bytes in ordinary segments, so its length is what rules it out.
        juce::String path;
        bool safe;
    } lengths[] = { { juce::String::repeatedString ("section/", 127) + "horn", true }, // 1,020 bytes
                    { juce::String::repeatedString ("section/", 128), false },         // 1,024 bytes
                    { juce::String::repeatedString ("a/", 600) + "x", false } };
    for (const auto& k : lengths)
        EXPECT_EQ (isSafeRelativePath (k.path), k.safe) << k.path.getNumBytesAsUTF8();

    auto part = ok;
    part.partType = "..";
    EXPECT_NE (unsafeEntryReason (part, true), "");
    // Put right again, so that the next refusal can only be due to partIndex.
    part.partType = "sampler";
    part.partIndex = "/../x";
    EXPECT_NE (unsafeEntryReason (part, true), "");
    auto where = ok;
    where.where = 3;
    EXPECT_NE (unsafeEntryReason (where, false), "");
    where.where = -1;
    EXPECT_NE (unsafeEntryReason (where, false), "");
}

TEST (CatalogueSafety, SoundFilesComeOverHttpsWheneverTheServerIsHttps)
{
    struct Case
    {
        const char *prefix, *base;
        bool safe;
    };
    // An https server demands https sound files, though they may come from another host. An http
    // server may use http, but no other scheme such as ftp. Upper case does not hide a scheme, and
    // a prefix that is empty or lacks a host is refused.
    const Case cases[] = { { "https://cdn.example.com/files/software", "https://main.example.com", true },
                           { "http://cdn.example.com/files/software", "https://main.example.com", false },
                           { "HTTP://main.example.com/files/software", "https://main.example.com", false },
                           { "http://127.0.0.1:8080/files/software", "http://127.0.0.1:8080", true },
                           { "ftp://cdn.example.com/files", "http://127.0.0.1:8080", false },
                           { "file:///etc", "https://main.example.com", false },
                           { "", "https://main.example.com", false },
                           { "https://", "https://main.example.com", false } };
    for (const auto& c : cases)
        EXPECT_EQ (isSafeSoundFileAddress (c.prefix, c.base), c.safe) << c.prefix << " from " << c.base;
}

TEST_F (CatalogueReader, ListsReadTogetherMustHaveAsManyLinesButForBlankOnesAtTheEnd)
{
    // Line counts are compared within a group only: two lines here, none in the big lists and one
    // in the chunk lists still agree.
    writeAll (instrumentLists, 5, "a\nb\n");
    writeAll (bigLists, 7, "");
    writeAll (chunkLists, 6, "x\n");
    juce::String disagreeing;
    EXPECT_TRUE (listsAgree (c->preliminaryFolderPath, disagreeing));
    write ("all_instruments_web.txt", "a\nb\n\n"); // a blank line at the end
    // A lone line end counts as a blank line at the end, so this list agrees with its empty
    // neighbours.
    write ("all_instruments_multi.txt", "\n");
    EXPECT_TRUE (listsAgree (c->preliminaryFolderPath, disagreeing)) << disagreeing;
    write ("all_chunk_files_where.txt", "x\ny\n"); // a stale or newer copy
    EXPECT_FALSE (listsAgree (c->preliminaryFolderPath, disagreeing));
    // The list is reported by its bare file name, without the folder.
    EXPECT_EQ (disagreeing, "all_chunk_files_where.txt");
}
