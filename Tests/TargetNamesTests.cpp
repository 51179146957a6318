/*
 * Checks that names differing only in case or in Unicode composition count as one file. The first
 * test holds the comparison and its key to a shared table of name pairs, then to utf8proc itself.
 * The others follow the same rule through its users: unpacking an archive, finding an interrupted
 * run from its product folder, and reading a server catalogue. Those three work on real files in
 * temporary folders.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include <utf8proc.h>

#include "Fixtures.h"
#include "NamePairs.h"
#include "record/RunRecord.h"
#include "system/TargetNames.h"
#include "target/TargetSelection.h"
#include "ui/Commands.h"
#include "worker/ArchiveReader.h"
#include "worker/UnzipWorker.h"

namespace
{
// JUCE's plain char constructor expects ASCII, so accented literals have to be marked as UTF-8
// here.
juce::String utf8 (const char* text) { return juce::String (juce::CharPointer_UTF8 (text)); }
} // namespace

TEST (TargetNames, NamesAreComparedAsTheMacsFileSystemComparesThem)
{
    const auto cases = namePairs();
    for (auto& c : cases)
    {
        EXPECT_EQ (sameNameOnTarget (c.a, c.b), c.same) << c.a << " / " << c.b;
        // Equal keys must mean equal names and unequal keys different ones, so both functions have
        // to give the same verdict on each pair.
        EXPECT_EQ (targetNameKey (c.a) == targetNameKey (c.b), c.same) << c.a << " / " << c.b;
    }

    // Plain ASCII takes a shorter way: each character's key is the one utf8proc gives.
    for (char c = 1; c > 0 && c < 0x7f; ++c)
    {
        // The character sits between two letters, the last a capital: for 'A' the name is "xAY"
        // and its key "xay".
        const char name[] = { 'x', c, 'Y', 0 };
        utf8proc_uint8_t* mapped = nullptr;
        // With NULLTERM the length of 0 is ignored and the final zero ends the name. A negative
        // result is an error, so the test stops before reading the buffer.
        ASSERT_GE (utf8proc_map (
                       (const utf8proc_uint8_t*)name, 0, &mapped,
                       (utf8proc_option_t)(UTF8PROC_NULLTERM | UTF8PROC_STABLE | UTF8PROC_COMPOSE | UTF8PROC_CASEFOLD)),
                   0);
        EXPECT_EQ (targetNameKey (name), juce::String ((const char*)mapped)) << (int)c;
        // utf8proc allocates the result with malloc, and the caller owns it.
        std::free (mapped);
    }
}

TEST (TargetNames, APackageNeverWritesTheRecordUnderAnotherCase)
{
    TempFolder temp;
    const auto zip = temp.file ("p.zip");
    ASSERT_TRUE (writeZip (
        zip, { { "installationrecord.TXT", contentFor ("x", 1, 10) }, { "fine.bin", contentFor ("y", 1, 10) } }));
    juce::StringArray leftOut;
    // Leaving out a reserved name still counts as complete; only the list tells the caller of it.
    EXPECT_EQ (unpackArchive (zip, temp.file ("out"), leftOut, { RunRecord::fileName }), UnpackResult::complete);
    EXPECT_EQ (leftOut, juce::StringArray ("installationrecord.TXT"));
    EXPECT_FALSE (temp.file ("out/installationrecord.TXT").exists());
}

TEST (TargetNames, TheContinueQuestionFindsTheRunUnderEitherFormOfItsName)
{
    TempFolder temp;
    const auto preliminary = temp.file ("incomplete solVarine do not use");
    ASSERT_TRUE (preliminary.createDirectory());
    RunRecord record;
    RecordedRun run;
    run.update = true;
    // Here the accented letter is one code point (U+00E8); the lookup below uses a capital E
    // followed by the combining accent U+0300.
    run.productFolderPath = temp.file (utf8 ("Biblioth\xc3\xa8que solVarine")).getFullPathName();
    ASSERT_TRUE (record.begin (preliminary, run));
    EXPECT_EQ (interruptedRunFor (temp.file (utf8 ("BIBLIOTHE\xcc\x80QUE SOLVARINE"))),
               std::optional<juce::File> (preliminary));
    record.remove();
}

class TargetNameCollisions : public DistributionFixture
{
};

TEST_F (TargetNameCollisions, CatalogueEntriesThatAreOneFileOnAMacAreLeftOutAndReported)
{
    serve ({});
    const auto lists = distribution.getChildFile ("files/software/Qw7pLm2X/lists");
    const auto file = lists.getChildFile ("all_chunk_files.txt");
    // Trimming the final newline avoids an empty last entry; it is put back on writing.
    auto names = juce::StringArray::fromLines (file.loadFileAsString().trimEnd());
    auto paths =
        juce::StringArray::fromLines (lists.getChildFile ("all_chunk_pathes.txt").loadFileAsString().trimEnd());
    // Entry 1 becomes entry 0's name in upper case, in the same folder: one file on a Mac.
    ASSERT_EQ (paths[0], paths[1]);
    // Replacing the entry in place keeps names and paths matched by index.
    names.set (1, names[0].toUpperCase());
    file.replaceWithText (names.joinIntoString ("\n") + "\n");

    auto c = makeComponent();
    assignServerFolders (c.get());
    c->preliminaryFolderPath = target.getChildFile ("incomplete solVarine do not use").getFullPathName();
    c->jobVersionLine3 = "0";
    runCatalogueJob (c.get());
    ASSERT_TRUE (c->catalogueComplete);
    ASSERT_EQ (c->rejectedEntries.size(), 1);
    EXPECT_TRUE (c->rejectedEntries[0].contains (names[0].toUpperCase())) << c->rejectedEntries[0];
    // This comparison is case-sensitive, so entry 0 passes under its own spelling as long as that
    // has a lower-case letter.
    for (auto& e : c->chunkEntries)
        EXPECT_NE (e.name, names[0].toUpperCase());
}
