#include "Jobs.h"

#include "MainComponent.h"
#include "catalogue/LibraryLayout.h"
#include "engine/LibraryRepair.h"
#include "ListsAhead.h"
#include "ArchiveReader.h"
#include "UnzipWorker.h"
#include "Settings.h"
#include "catalogue/Catalogue.h"
#include "worker/CatalogueLists.h"
#include "net/Backoff.h"
#include "record/WrittenFiles.h"
#include "system/CreatedFiles.h"
#include "system/DownloadedFiles.h"
#include "system/Log.h"
#include "system/TargetNames.h"
#include "ui/Display.h"
#include "ui/MessageBoxes.h"

#include <map>
#include <set>

const char* const instrumentSubFolders[8] = { "/fotos",       "/graphics", "/html",    "/mp3",
                                              "/scorewright", "/ps",       "/sampler", "/sounds" };

namespace
{
/** Where an entry lands in the library, as the target's file system tells names apart. */
juce::String landingPlace (const file5formats& e, bool areParts, bool areSoundFiles)
{
    if (areSoundFiles)
        return e.path + "/sounds/" + e.name;
    return areParts ? e.path + "/" + e.partType + e.partIndex : e.path;
}

/** Entries the catalogue job left out, in a box: why, the list, and that the run goes on. */
void tellLeftOut (MainComponent* owner, const MissingEntries& entries, const juce::String& title,
                  const juce::String& why, const juce::String& after)
{
    if (entries.isEmpty())
        return;
    showMessageBox (juce::MessageBoxIconType::WarningIcon, title,
                    why + "\n" + entries.describe() + "\n\nThe " + (owner->updateMode ? "update" : "installation") +
                        " goes on without them. " + after);
}

/** An instrument whose folder holds other instruments' folders: building it anew would clear
    theirs. */
bool holdsOtherInstruments (const juce::String& key, const std::set<juce::String>& keys)
{
    const auto below = keys.lower_bound (key + "/");
    return below != keys.end() && below->startsWith (key + "/");
}

/** Catalogue values come from the server: entries whose names would leave the library folder,
    or whose location does not exist, are left out and noted for the log. */
void leaveOutUnsafeEntries (MainComponent* owner, std::vector<file5formats>& entries, bool areParts, const char* kind,
                            bool areSoundFiles = false)
{
    const bool areInstruments = ! areParts && ! areSoundFiles;
    std::set<juce::String> instrumentKeys;
    if (areInstruments)
        for (auto& e : entries)
            if (unsafeEntryReason (e, false).isEmpty())
                instrumentKeys.insert (targetNameKey (e.path));

    const juce::File preliminary (owner->preliminaryFolderPath);
    std::vector<file5formats> kept;
    // Two entries that differ only in letter case or Unicode form are one file on a Mac: the
    // later one would overwrite the earlier and both would count as done.
    std::map<juce::String, juce::String> landed;
    for (auto& e : entries)
    {
        auto reason = unsafeEntryReason (e, areParts);
        if (reason.isEmpty() && areSoundFiles && ! isSafeSoundFileAddress (e.urlPrefix, settings().baseUrl))
            reason = "its address is not a secure web address: '" + e.urlPrefix + "'";
        const auto place = landingPlace (e, areParts, areSoundFiles);
        const auto [it, isNew] = landed.emplace (targetNameKey (place), place);
        if (reason.isEmpty() && ! isNew && it->second != place)
            reason = "the same name on a Mac as '" + it->second + "'";
        else if (reason.isEmpty() && ! isNew && areInstruments)
            reason = "another instrument has the same folder"; // building it anew would clear the first
        if (reason.isEmpty() && areInstruments && holdsOtherInstruments (targetNameKey (place), instrumentKeys))
            reason = "its folder holds other instruments' folders";
        if (reason.isEmpty() && ! isInsideWithoutLinks (preliminary, preliminary.getChildFile ("data/groups/" + place)))
        {
            // The catalogue is right; the library has a link on the way, and what it leads to
            // is not this program's to change.
            owner->rejectedEntries.add (juce::String (kind) + " '" + e.name +
                                        "': a symbolic link stands on its way in the library");
            owner->behindLinks.add ({ areSoundFiles ? MissingEntries::Kind::soundFile
                                      : areParts    ? MissingEntries::Kind::part
                                                    : MissingEntries::Kind::instrument,
                                      areParts ? e.name + "." + e.partType + "-" + e.partIndex : e.name,
                                      areSoundFiles ? e.path.fromLastOccurrenceOf ("/", false, false) : e.name,
                                      areParts ? e.partType + " " + e.partIndex : juce::String() });
            continue;
        }
        if (reason.isEmpty())
        {
            kept.push_back (e);
            continue;
        }
        owner->rejectedEntries.add (juce::String (kind) + " '" + e.name + "': " + reason);
        if (areSoundFiles)
            owner->wronglyListed.add (
                { MissingEntries::Kind::soundFile, e.name, e.path.fromLastOccurrenceOf ("/", false, false), {} });
        else if (areParts)
            owner->wronglyListed.add ({ MissingEntries::Kind::part, e.name + "." + e.partType + "-" + e.partIndex,
                                        e.name, e.partType + " " + e.partIndex });
        else
            owner->wronglyListed.add ({ MissingEntries::Kind::instrument, e.name, e.name, {} });
    }
    entries.swap (kept);
}

} // namespace

bool unpackPackage (MainComponent* owner, const juce::File& package, const juce::File& folder)
{
    juce::StringArray leftOut;
    // A package never writes over the run's own record, log or hashes.
    const auto result = unpackArchive (package, folder, leftOut,
                                       { RunRecord::fileName, libraryLayout::logFileName, WrittenFiles::journalName },
                                       owner->writtenFiles.get());
    for (auto& name : leftOut)
        writeStringToDisk (owner, "\nleft out of " + package.getFileName() + ": " + name);

    switch (result)
    {
        case UnpackResult::complete:
            return true;
        case UnpackResult::stopped:
            return false;
        case UnpackResult::diskFull:
            owner->diskFullSeen = true; // fetched again slowly, once space is freed
            break;
        case UnpackResult::writeFailed:
            owner->packageUnwritable = true; // fetching it again cannot mend that
            break;
        case UnpackResult::broken:
            break;
    }
    // Never taken for unpacked: the package is fetched again, as after a short transfer.
    writeStringToDisk (owner, "\nunpack failed " + package.getFullPathName());
    owner->packageBroken = true;
    return false;
}

void runCatalogueJob (MainComponent* owner)
{
    owner->catalogueComplete = false;
    // An update fetches the catalogue again after an incomplete attempt: each attempt starts empty.
    owner->instrumentEntries.clear();
    owner->bigInstrumentEntries.clear();
    owner->chunkEntries.clear();
    owner->rejectedEntries.clear();
    owner->wronglyListed.clear();
    owner->behindLinks.clear();
    owner->listsDisagree = false;
    owner->listLacking = false;
    owner->catalogueLogRows.clear();
    bool ok = true;

    if (const auto made = juce::File (owner->preliminaryFolderPath).createDirectory(); made.failed())
    {
        const int error = errno;
        showCommentFromWorker (owner, "Error: couldn't create directory solVarine2.");
        if (isPrivacyRefusal (error))
            showMessageBox (juce::MessageBoxIconType::WarningIcon, "The folder cannot be written",
                            "solVarine cannot write into '" + owner->preliminaryFolderPath + "':\n" +
                                whyFolderCannotBeWritten (error, made.getErrorMessage()));
        return;
    }

    juce::StringArray urls;
    for (auto* list : instrumentListsInDownloadOrder)
        urls.add (listUrl (owner, list));
    for (auto* list : chunkListsInDownloadOrder)
        urls.add (listUrl (owner, list));
    // The lists are read line by line together: lists of different lengths (some served stale
    // right after a publish, or a publish during the fetch) would pair every later entry with
    // its neighbour's names. They are fetched again after a wait; lists that still disagree stop
    // the run before anything is read.
    Backoff backoff;
    for (int attempt = 1;; ++attempt)
    {
        ListsAhead ahead (urls);
        for (auto* list : instrumentListsInDownloadOrder)
            ok = ! owner->listLacking && download (owner, list, &ahead) && ok;
        for (auto* list : chunkListsInDownloadOrder)
            ok = ! owner->listLacking && download (owner, list, &ahead) && ok;
        juce::String disagreeing;
        if (! ok || juce::Thread::currentThreadShouldExit() || listsAgree (owner->preliminaryFolderPath, disagreeing))
            break;
        owner->catalogueLogRows.add ("lists disagree: " + disagreeing);
        if (attempt >= settings().listAttempts)
        {
            owner->listsDisagree = true;
            // An update has taken the library over already: it tries again by itself, after a
            // growing wait, rather than strand it.
            showCommentFromWorker (owner, owner->updateMode
                                              ? "The server is updating its lists of the library's files, so they "
                                                "do not match yet. The update tries again in a moment."
                                              : "The server is updating its lists of the library's files, so they "
                                                "do not match yet. Nothing was downloaded: please try again in a "
                                                "few minutes.");
            return;
        }
        const auto until = juce::Time::getMillisecondCounter() + (juce::uint32)backoff.failed();
        while ((int)(until - juce::Time::getMillisecondCounter()) > 0 && ! juce::Thread::currentThreadShouldExit())
            juce::Thread::sleep (50);
    }
    if (owner->listLacking)
        return; // the run stops: its words are shown
    if (const auto tooLong = listPastBounds (owner->preliminaryFolderPath); tooLong.isNotEmpty())
    {
        owner->catalogueLogRows.add ("list past its bounds: " + tooLong);
        stopWithoutCatalogue (owner, "The server's list of the library's files ('" + tooLong +
                                         "') is far longer than any solVarine library needs, so solVarine "
                                         "does not read it.");
        return;
    }
    ok = readFile5formats (owner) && ok;
    ok = readChunkformats (owner) && ok;

    // A list that could not be written: the comment says why, as the box does (a folder that
    // cannot be written), or instead of one (a full disk).
    if (! ok && ! owner->listLacking)
        showCommentFromWorker (owner, owner->diskFullSeen ? "The disk is full: please free some space and try again."
                                      : owner->listUnwritable ? "The folder cannot be written."
                                                              : "download error.");

    leaveOutUnsafeEntries (owner, owner->instrumentEntries, false, "instrument");
    leaveOutUnsafeEntries (owner, owner->bigInstrumentEntries, true, "part of");
    leaveOutUnsafeEntries (owner, owner->chunkEntries, false, "sound file", true);
    if (ok)
    {
        tellLeftOut (owner, owner->wronglyListed, "Some of the library is listed wrongly on the server",
                     "The server lists these with a wrong place in the library, so solVarine leaves them out to "
                     "keep the rest of your library safe:",
                     "(The log names each one and what is wrong with it.)");
        tellLeftOut (owner, owner->behindLinks, "Some folders of your library lead to other places",
                     "These are reached through a symbolic link in your library, so solVarine does not write them, "
                     "to keep safe what the link leads to:",
                     "To have them installed, make each link a folder of its own, then choose Update again.");
    }

    // An update of a library without a readable manifest: what the catalogue lists and the
    // library lacks is fetched with the rest.
    if (ok && owner->updateMode)
        findEntriesMissingFromLibrary (owner);

    owner->catalogueComplete = ok;
}

void runMainPackageJob (MainComponent* owner)
{
    const auto p = owner->preliminaryFolderPath;
    const juce::File package (p + "/solVarine2Arm64.zip");
    if (! package.exists())
    {
        showCommentFromWorker (owner, "couldn't find " + p + "/solVarine2Arm64.zip");
        return;
    }

    const bool unpacked = unpackPackage (owner, package, juce::File (p + "/solVarine2"));
    // With the disk full the package stays, to be unpacked again once space is freed.
    if (unpacked || ! owner->diskFullSeen)
        package.deleteFile();
    if (! unpacked)
    {
        juce::File (p + "/solVarine2").deleteRecursively();
        return;
    }
    placeMainPackageItems (owner);
    juce::File (p + "/solVarine2").deleteRecursively();
    owner->entryPlaced = true;
}

void runInstrumentJob (MainComponent* owner, const WorkerJob& job)
{
    const auto p = owner->preliminaryFolderPath;
    const auto& e = job.entry;

    writeStringToDisk (owner, "\nunzip marker1");
    if (! unpackPackage (owner, job.package, juce::File (p)))
    {
        juce::File (p + "/Volumes").deleteRecursively();
        return;
    }
    writeStringToDisk (owner, "\nunzip marker2 " + job.package.getFullPathName());

    const auto d = p + "/" + libraryLayout::instrumentFolderOf (e);
    if (! juce::File (d).createDirectory())
    {
        showCommentFromWorker (owner, "Error: couldn't create directory " + d);
        return;
    }
    writeStringToDisk (owner, "\nunzip marker3 " + d);

    for (auto* sub : { "fotos", "graphics", "html", "mp3", "scorewright", "ps", "sampler" })
        movetoInstrumentFolder (owner, e, sub);

    moveInPreliminaryFolder (owner, juce::File (p + "/sounds"), juce::File (d + "/sounds"));
    writeStringToDisk (owner, "\nunzip marker4");

    const bool deleted = juce::File (p + "/Volumes").deleteRecursively();
    writeStringToDisk (owner, deleted ? "\n unzip delete successful" : "\n unzip delete unsuccessful");
    syncPlacedFolders (owner, juce::File (d));
    owner->entryPlaced = true;
}

void runPartJob (MainComponent* owner, const WorkerJob& job)
{
    const auto p = owner->preliminaryFolderPath;
    const auto& b = job.entry;
    const auto& package = job.package;
    if (! package.exists())
    {
        showCommentFromWorker (owner, "couldn't find " + p + "/download/files.zip");
        return;
    }

    writeStringToDisk (owner, "\nunzip marker5 " + p + "/download/files.zip");
    if (! unpackPackage (owner, package, juce::File (p + "/download")))
    {
        juce::File (p + "/download/Volumes").deleteRecursively();
        return;
    }
    writeStringToDisk (owner, "\nunzip marker6 ");

    const auto t = p + "/" + libraryLayout::partFolderOf (b);
    writeStringToDisk (owner, "\nunzip marker7 " + t);
    const bool created = juce::File (t).createDirectory().wasOk();
    writeStringToDisk (owner, "\nunzip marker8");
    if (! created)
    {
        showCommentFromWorker (owner, "Error: couldn't create directory " + t);
        return;
    }

    for (auto* sub : instrumentSubFolders)
        moveInPreliminaryFolder (owner, juce::File (p + sub), juce::File (p + "/data/groups/" + b.path + sub));

    writeStringToDisk (owner, "\nunzip marker9");
    movetoAllFiles (owner, b);
    writeStringToDisk (owner, "\nunzip marker10");
    syncPlacedFolders (owner, juce::File (p + "/data/groups/" + b.path));
    owner->entryPlaced = true;
}
