#include "LibraryRepair.h"
#include "catalogue/LibraryLayout.h"

#include "Completion.h"
#include "MainComponent.h"
#include "StateMachine.h"
#include "target/TargetSelection.h"
#include "record/WrittenFiles.h"
#include "system/FileHash.h"
#include "system/TargetNames.h"
#include "ui/Display.h"

#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>

namespace
{
MissingEntries::Kind missingKind (LibraryManifest::Kind k)
{
    return k == LibraryManifest::Kind::program      ? MissingEntries::Kind::program
           : k == LibraryManifest::Kind::instrument ? MissingEntries::Kind::instrument
                                                    : MissingEntries::Kind::soundFile;
}

/** Not the library's to have: what no installation fetches (a new one passes over entries last
    changed at 1.0 or before), and what is newer than the library (the update fetches it anyway,
    as an update, not a repair). */
bool notOwed (MainComponent* owner, const file5formats& e)
{
    return e.lastChanged <= 1.0 || libraryLayout::isNewerThan (e, owner->versionOnDisk);
}

/** A folder with no file anywhere inside it counts as not there. */
bool holdsAFile (const juce::File& folder)
{
    return folder.isDirectory() &&
           juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFiles) != juce::RangedDirectoryIterator();
}
} // namespace

void LibraryRepair::reset (Basis basis)
{
    how = basis;
    entries.clear();
    known.clear();
    owed.clear();
    placed.clear();
    checked.reset();
    damagedPaths.clear();
}

bool LibraryRepair::owes (const juce::String& entry) const { return owed.count (entry) > 0; }

void LibraryRepair::add (LibraryManifest::Kind kind, const juce::String& entry)
{
    if (! known.insert ({ kind, entry }).second)
        return;
    entries.push_back ({ kind, entry });
    owed.insert (entry);
}

juce::StringArray LibraryRepair::names() const
{
    juce::StringArray result;
    std::set<juce::String> said;
    for (const auto& e : entries)
        if (said.insert (e.second).second)
            result.add (e.second);
    return result;
}

bool LibraryRepair::foundDamaged (const juce::String& path) const
{
    return damagedPaths.count (targetNameKey (path)) > 0;
}

void LibraryRepair::noteCheck (const LibraryCheckResult& result, CheckDepth depth)
{
    checked = { result, depth };
    checked->first.entries.clear();
    checked->first.damagedPaths.clear();
    for (const auto& path : result.damagedPaths)
        damagedPaths.insert (targetNameKey (path));
}

juce::String LibraryRepair::checkReport() const
{
    if (how == Basis::presenceNoManifest)
        return "Looked for every instrument and sound file (the library had no list of its files yet).";
    if (how == Basis::presenceDamagedManifest)
        return "Looked for every instrument and sound file (the library's list of its files was damaged).";
    if (how != Basis::manifest || ! checked)
        return {};
    const auto& [r, depth] = *checked;
    const auto files = [] (int n) { return juce::String (n) + (n == 1 ? " file" : " files"); };
    juce::String text = depth == CheckDepth::full ? "Read all " + files (r.filesChecked) + " of the library"
                                                  : "Checked " + files (r.filesChecked) + " of the library";
    if (r.filesHashedFirst > 0)
        text << ", " << r.filesHashedFirst << " of them for the first time: their content is checked from now on";
    if (r.filesUnreadable > 0)
        text << "; " << files (r.filesUnreadable) << " could not be read";
    if (r.filesUnverified > 0)
        text << "; " << files (r.filesUnverified)
             << " cannot be verified yet (hold Option (Alt) while you click Update to read them once)";
    return text + ".";
}

juce::String LibraryRepair::report (const std::function<bool (const juce::String&)>& told) const
{
    MissingEntries repaired, lost;
    for (const auto& [kind, name] : entries)
        if (placed.count (name) > 0)
            repaired.add ({ missingKind (kind), name, {}, {} });
        else if (! (told && told (name)))
            lost.add ({ missingKind (kind), name, {}, {} });
    juce::StringArray said;
    if (how == Basis::presenceNoManifest)
        said.add ("Looked for every instrument and sound file (the library had no list of its files yet).");
    else if (how == Basis::presenceDamagedManifest)
        said.add ("Looked for every instrument and sound file (the library's list of its files was damaged).");
    if (! repaired.isEmpty())
        said.add ("Repaired " + repaired.count() + ".");
    if (! lost.isEmpty())
        said.add ("Found missing or damaged, and no longer on the server, so not repaired: " + lost.count() + ".");
    return said.joinIntoString (" ");
}

namespace
{
/** What the library owes is kept in its missing-files list from the start: an update cut short
    and continued (or started again) still fetches it. */
void keepOwedEntries (MainComponent* owner)
{
    if (owner->repair.isEmpty())
        return;
    OwedNames owed (readMissingList (owner->productFolderPath));
    owed.addOnce (owner->repair.names());
    missingListFor (owner->productFolderPath)
        .replaceWithText (owed.names().joinIntoString ("\n") + "\n", false, false, "\n");
}
} // namespace

void checkLibraryBeforeUpdate (MainComponent* owner, std::function<void (MainComponent*)> then)
{
    const auto depth = owner->checkDepth;
    owner->checkDepth = CheckDepth::quick; // a full check is asked for each time
    LibraryManifest manifest;
    const auto reading = LibraryManifest::read (LibraryManifest::fileFor (owner->productFolderPath), manifest);
    if (reading != LibraryManifest::Reading::read)
    {
        // Nothing to compare with here: the update run checks the catalogue's files are there.
        owner->repair.reset (reading == LibraryManifest::Reading::missing
                                 ? LibraryRepair::Basis::presenceNoManifest
                                 : LibraryRepair::Basis::presenceDamagedManifest);
        then (owner);
        return;
    }

    owner->repair.reset (LibraryRepair::Basis::manifest);
    const auto started = juce::Time::getMillisecondCounterHiRes();
    juce::Component::SafePointer<MainComponent> safe (owner);
    showComment (owner, depth == CheckDepth::quick ? "Checking the library" : "Checking every file of the library");
    // A full check of a big library on an external disk takes half an hour: the computer stays
    // awake for it, as for a run (whose timer takes the hold over).
    owner->keepAwake.holdWhile (true);
    // The probe file of a premium library may be what is missing: the edition is the manifest's.
    // (Its name as the disk spells it: compared as the target's file system compares names.)
    const auto probeName = juce::String (premiumProbeFile).fromLastOccurrenceOf ("/", false, false);
    for (const auto& f : manifest.files)
        if (f.path.endsWithIgnoreCase (probeName) && sameNameOnTarget ("/" + f.path, premiumProbeFile))
            owner->premiumInstallation = true;
    owner->libraryChecker = std::make_unique<LibraryChecker> (
        juce::File (owner->productFolderPath), LibraryManifest::fileFor (owner->productFolderPath),
        std::move (manifest), depth,
        [safe, depth, started] (const LibraryCheckProgress& progress)
        {
            if (auto* c = safe.getComponent())
                c->commentLabel.setText (
                    checkProgressText (progress, depth, (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0),
                    juce::dontSendNotification);
        },
        [safe, then, depth] (const LibraryCheckResult& result)
        {
            auto* c = safe.getComponent();
            if (c == nullptr)
                return;
            for (const auto& [kind, name] : result.entries)
                c->repair.add (kind, name);
            c->repair.noteCheck (result, depth);
            c->entriesToFetchAgain.addOnce (c->repair.names());
            keepOwedEntries (c);
            auto checker = std::move (c->libraryChecker); // gone once the decision is made
            c->keepAwake.holdWhile (false);
            then (c);
            juce::MessageManager::callAsync ([gone = std::shared_ptr<LibraryChecker> (std::move (checker))] {});
        });
}

void findEntriesMissingFromLibrary (MainComponent* owner, std::optional<juce::File> libraryFolder)
{
    if (! owner->repair.checksPresence())
        return;
    const auto library = libraryFolder.value_or (juce::File (owner->preliminaryFolderPath));
    for (const auto& e : owner->instrumentEntries)
        if (! notOwed (owner, e) && ! holdsAFile (library.getChildFile ("data/groups/" + e.path)))
            owner->repair.add (LibraryManifest::Kind::instrument, e.name);
    for (const auto& e : owner->bigInstrumentEntries)
        if (! notOwed (owner, e) && ! holdsAFile (library.getChildFile ("data/groups/" + e.path + "/" + e.partType)))
            owner->repair.add (LibraryManifest::Kind::instrument, e.name);
    for (const auto& e : owner->chunkEntries)
    {
        if (notOwed (owner, e) || ! libraryLayout::soundFileBelongsTo (e, owner->premiumInstallation))
            continue; // not on the server, or not of this edition
        const auto stamp = stampOf (library.getChildFile (libraryLayout::soundFilePathOf (e)));
        if (! stamp.exists || stamp.size == 0)
            owner->repair.add (LibraryManifest::Kind::soundFile, e.name);
    }
    owner->entriesToFetchAgain.addOnce (owner->repair.names());
    keepOwedEntries (owner);
}

LibraryManifest manifestOfCompletedRun (MainComponent* owner, const juce::File& library)
{
    // The entry that brings each file: a sound file by its own path, anything else in an
    // instrument's folder by the instrument (its parts come with it), the rest by the main package.
    // Paths are known as the target's file system compares them: the disk may spell a folder as
    // an older catalogue did, or in another Unicode form (a copy from another volume).
    std::unordered_map<juce::String, juce::String> soundFiles, instrumentFolders;
    soundFiles.reserve (owner->chunkEntries.size());
    for (const auto& e : owner->chunkEntries)
        soundFiles[targetNameKey (libraryLayout::soundFilePathOf (e))] = e.name;
    for (const auto& e : owner->instrumentEntries)
        instrumentFolders[targetNameKey ("data/groups/" + e.path)] = e.name;
    for (const auto& e : owner->bigInstrumentEntries)
        instrumentFolders.emplace (targetNameKey ("data/groups/" + e.path), e.name);

    // What this run left as it was keeps the hash the last manifest had for it.
    const auto before = LibraryManifest::intactLinesOf (LibraryManifest::fileFor (owner->productFolderPath));
    std::unordered_map<juce::String, const LibraryManifest::File*> known;
    for (const auto& f : before.files)
        known[f.path] = &f;
    const bool firstList = owner->repair.checksPresence() || before.files.empty();

    LibraryManifest manifest;
    // Most of a library's files are its sound files: one allocation for them, not a doubling
    // (which holds twice the list for a moment) at every power of two.
    manifest.files.reserve (owner->chunkEntries.size() + 4096);
    for (const auto& entry :
         juce::RangedDirectoryIterator (library, true, "*", juce::File::findFiles, juce::File::FollowSymlinks::no))
    {
        const auto file = entry.getFile();
        const auto stamp = stampOf (file);
        if (! stamp.exists || file.getFileName().startsWithChar ('.'))
            continue; // a link, or the system's own (Finder's .DS_Store, ._ files on other volumes)
        if (file.getParentDirectory() == library &&
            (file.getFileName() == RunRecord::fileName || file.getFileName() == WrittenFiles::journalName))
            continue; // the run's own, removed with its record
        LibraryManifest::File f;
        f.path = file.getRelativePathFrom (library);
        f.size = stamp.size;
        f.modifiedNs = stamp.modifiedNs;
        f.hash = owner->writtenFiles->hashOf (stamp);
        const bool written = f.hash.has_value();
        if (! f.hash)
            if (const auto old = known.find (f.path);
                old != known.end() && old->second->size == f.size && old->second->modifiedNs == f.modifiedNs)
                f.hash = old->second->hash;

        // (A key's folders end where the path's do: each '/' stays one, whatever the form.)
        const auto key = targetNameKey (f.path);
        if (const auto sound = soundFiles.find (key); sound != soundFiles.end())
        {
            f.kind = LibraryManifest::Kind::soundFile;
            f.entry = sound->second;
        }
        else
        {
            f.kind = LibraryManifest::Kind::program;
            f.entry = libraryLayout::mainPackageName;
            for (int slash = key.lastIndexOfChar ('/'); slash > 0;
                 slash = key.substring (0, slash).lastIndexOfChar ('/'))
            {
                if (const auto instrument = instrumentFolders.find (key.substring (0, slash));
                    instrument != instrumentFolders.end())
                {
                    f.kind = LibraryManifest::Kind::instrument;
                    f.entry = instrument->second;
                    break;
                }
            }
        }
        // Program files all come anew with each run's main package, hash and all: a file
        // outside the instruments' folders that no run wrote is the user's, not ours to check.
        if (f.kind == LibraryManifest::Kind::program && ! f.hash)
            continue;
        // Nor is one in an instrument's folder that no run wrote and no list knew (a preset of
        // the user's): were it vouched for, changing it would fetch the instrument again, which
        // clears its folder. The first list of a library takes what it finds, as it finds it.
        if (f.kind == LibraryManifest::Kind::instrument && ! f.hash && ! firstList && known.count (f.path) == 0)
            continue;
        // Found missing or damaged and not written anew (its entry was not fetched, or is no
        // longer in the catalogue): not vouched for.
        if (! written && (owner->repair.owes (f.entry) || owner->repair.foundDamaged (f.path)))
            continue;
        manifest.files.push_back (std::move (f));
    }
    return manifest;
}

void dropRemovedFiles (LibraryManifest& manifest, const juce::File& library)
{
    auto& files = manifest.files;
    files.erase (std::remove_if (files.begin(), files.end(),
                                 [&] (const LibraryManifest::File& f) {
                                     return f.path.endsWith (".part") && ! library.getChildFile (f.path).existsAsFile();
                                 }),
                 files.end());
}
