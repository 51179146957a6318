#include <gtest/gtest.h>

#include "Fixtures.h"
#include "record/LibraryManifest.h"
#include "record/RunRecord.h"
#include "record/WrittenFiles.h"
#include "target/TargetSelection.h"
#include "ui/Commands.h"
#include "ui/MessageBoxes.h"

// Another user of the computer may write where a library lives (/Users/Shared, an external
// drive whose ownership macOS ignores) and plant a symbolic link where this program is about to
// write: what the program creates is created, never written through the link.

namespace
{
struct Victim
{
    explicit Victim (const juce::File& f) : file (f)
    {
        file.getParentDirectory().createDirectory();
        file.replaceWithText ("somebody's own file");
    }
    bool untouched() const { return file.loadFileAsString() == "somebody's own file"; }
    juce::File file;
};

/** A file's size and a hash of its bytes: enough to see that it changed. */
juce::String fingerprintOf (const juce::File& f)
{
    juce::MemoryBlock block;
    f.loadFileAsData (block);
    return juce::String ((juce::int64)block.getSize()) + " " +
           juce::String::toHexString ((juce::int64)std::hash<std::string>() (
               std::string (static_cast<const char*> (block.getData()), block.getSize())));
}

void plantLink (const juce::File& at, const juce::File& to)
{
    at.getParentDirectory().createDirectory();
    ASSERT_TRUE (to.createSymbolicLink (at, true));
}
} // namespace

TEST (PlantedLinks, TheManifestAndTheHashesJournalAreCreatedNeverWrittenThroughALink)
{
    TempFolder temp;
    const Victim victim (temp.file ("someone else/victim.txt"));
    const auto library = temp.file (juce::String (juce::CharPointer_UTF8 ("Biblioth\xc3\xa8que d'orchestre")));
    library.createDirectory();

    const auto manifestFile = LibraryManifest::fileFor (library.getFullPathName());
    plantLink (manifestFile.getSiblingFile (manifestFile.getFileName() + ".new"), victim.file);
    LibraryManifest manifest;
    manifest.files.push_back ({ "data/groups/horn in f/a.bin", 5, 1, {}, LibraryManifest::Kind::instrument, "horn" });
    EXPECT_TRUE (manifest.write (manifestFile));
    EXPECT_TRUE (victim.untouched());
    LibraryManifest read;
    EXPECT_EQ (LibraryManifest::read (manifestFile, read), LibraryManifest::Reading::read);
    EXPECT_FALSE (manifestFile.isSymbolicLink());

    const auto preliminary = temp.file ("incomplete solVarine do not use");
    plantLink (preliminary.getChildFile (WrittenFiles::journalName), victim.file);
    WrittenFiles journal;
    journal.startIn (preliminary, false);
    const auto placed = preliminary.getChildFile ("data/placed.bin");
    placed.getParentDirectory().createDirectory();
    placed.replaceWithText ("bytes");
    journal.note (placed, 42);
    journal.stop();
    EXPECT_TRUE (victim.untouched()) << "the journal followed the link";
}

// A folder named as the program names its preliminary folder, put there by someone else or
// made a link to one, holds no run of this user's to continue, whatever its record says.
TEST (PlantedLinks, APreliminaryFolderThatIsALinkIsNoRunToContinue)
{
    TempFolder temp;
    const auto elsewhere = temp.file ("someone else/crafted");
    elsewhere.createDirectory();
    {
        RunRecord record;
        ASSERT_TRUE (
            record.begin (elsewhere, { false, temp.file ("victim library").getFullPathName(), 1.0, 2.0, true }));
    }
    ASSERT_TRUE (RunRecord::find (elsewhere).has_value()) << "the record itself is well formed";

    const auto planted = temp.file ("shared/incomplete solVarine do not use");
    plantLink (planted, elsewhere);
    EXPECT_FALSE (RunRecord::find (planted).has_value());
    RunRecord resumed;
    EXPECT_FALSE (resumed.resume (planted));

    // The record a link in a folder of the user's own.
    const auto own = temp.file ("own/incomplete solVarine do not use");
    own.createDirectory();
    plantLink (own.getChildFile (RunRecord::fileName), elsewhere.getChildFile (RunRecord::fileName));
    EXPECT_FALSE (RunRecord::find (own).has_value());
}

class PlantedLinksInALibrary : public DistributionFixture
{
};

// An update clears the folder of an instrument that changed. With a link planted on the way
// to it (the section folder made a link to somebody else's folder), the folder it leads to is
// neither cleared nor written: the run keeps it, says so in the log, and ends.
TEST_F (PlantedLinksInALibrary, AnUpdateNeverClearsOrFillsAFolderThroughALink)
{
    serve ({});
    {
        auto c = startInstall();
        ASSERT_TRUE (waitForRunToEnd (*c, 120000));
        ASSERT_EQ (c->commentLabel.getText(), "solVarine successfully installed!");
    }
    const auto library = target.getChildFile ("solVarine2 Premium");
    const auto section = library.getChildFile ("data/groups/strings/section 1");
    const auto elsewhere = temp.file ("someone else/section 1");
    elsewhere.getParentDirectory().createDirectory();
    ASSERT_TRUE (section.moveFileTo (elsewhere));
    plantLink (section, elsewhere);
    std::map<juce::String, juce::String> before;
    for (auto& f : elsewhere.findChildFiles (juce::File::findFiles, true))
        before[f.getRelativePathFrom (elsewhere)] = fingerprintOf (f);
    ASSERT_FALSE (before.empty());

    publishVersion205(); // instrument 1 changes: its folder would be cleared and filled anew
    auto c = makeComponent();
    assignServerFolders (c.get());
    c->updateMode = true;
    updateTargetChosen (c.get(), { library });
    ASSERT_TRUE (waitForRunToEnd (*c, 120000)) << c->commentLabel.getText();

    std::map<juce::String, juce::String> after;
    for (auto& f : elsewhere.findChildFiles (juce::File::findFiles, true))
        after[f.getRelativePathFrom (elsewhere)] = fingerprintOf (f);
    EXPECT_EQ (after, before) << "the folder the link leads to changed";
    EXPECT_EQ (c->commentLabel.getText(), "solVarine updated, but not complete")
        << "an instrument it could not replace is no success";
    EXPECT_TRUE (c->step2Label.getText().contains ("behind a symbolic link in the library")) << c->step2Label.getText();
    bool told = false;
    for (auto& box : shownMessageBoxes())
        told = told || box.title == "Some folders of your library lead to other places";
    EXPECT_TRUE (told);
    EXPECT_TRUE (section.isSymbolicLink()) << "the link itself is the user's";
}

// The same with the link higher up: the library's whole "data" folder made a link.
TEST_F (PlantedLinksInALibrary, ALinkAboveTheInstrumentsFoldersIsNoSuccessEither)
{
    serve ({});
    {
        auto c = startInstall();
        ASSERT_TRUE (waitForRunToEnd (*c, 120000));
    }
    const auto library = target.getChildFile ("solVarine2 Premium");
    const auto data = library.getChildFile ("data");
    const auto elsewhere = temp.file ("someone else/data");
    elsewhere.getParentDirectory().createDirectory();
    ASSERT_TRUE (data.moveFileTo (elsewhere));
    plantLink (data, elsewhere);
    std::map<juce::String, juce::String> before;
    for (auto& f : elsewhere.findChildFiles (juce::File::findFiles, true))
        before[f.getRelativePathFrom (elsewhere)] = fingerprintOf (f);

    publishVersion205();
    auto c = makeComponent();
    assignServerFolders (c.get());
    c->updateMode = true;
    updateTargetChosen (c.get(), { library });
    ASSERT_TRUE (waitForRunToEnd (*c, 120000)) << c->commentLabel.getText();
    std::map<juce::String, juce::String> after;
    for (auto& f : elsewhere.findChildFiles (juce::File::findFiles, true))
        after[f.getRelativePathFrom (elsewhere)] = fingerprintOf (f);
    EXPECT_EQ (after, before) << "the folder the link leads to changed";
    EXPECT_NE (c->commentLabel.getText(), "solVarine successfully updated!");
}
