#pragma once

#include "LibraryCheck.h"
#include "MissingEntries.h"
#include "record/LibraryManifest.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <optional>
#include <set>
#include <utility>
#include <vector>

class MainComponent;

/** What the check before an update found missing or damaged in the library: the run fetches
    those entries with whatever the server changed, and the final report says what came back.
    Message thread (the catalogue job adds to it while the machine waits for it). */
class LibraryRepair
{
public:
    /** What the check could compare the library with. */
    enum class Basis
    {
        notChecked,
        manifest,
        presenceNoManifest,     // a library from before manifests (or whose manifest was removed)
        presenceDamagedManifest // the manifest could not be read whole
    };

    void reset (Basis how);
    Basis basis() const noexcept { return how; }
    bool checksPresence() const noexcept
    {
        return how == Basis::presenceNoManifest || how == Basis::presenceDamagedManifest;
    }

    void add (LibraryManifest::Kind kind, const juce::String& entry);
    bool isEmpty() const noexcept { return entries.empty(); }
    juce::StringArray names() const;
    bool owes (const juce::String& entry) const;

    /** The run has put this entry in place (fetched and written whole). Only what the repair
        owes is kept (the report speaks of nothing else), not every file of a whole installation.
        Message thread. */
    void notePlaced (const juce::String& entry)
    {
        if (owes (entry))
            placed.insert (entry);
    }

    /** The final report's words: what was repaired (the entries found missing or damaged that
        the run put in place), what was found missing or damaged but could not be fetched (its entry
        is no longer in the catalogue; told: whether the run already told of an entry otherwise), and
        how the library was checked when it had no manifest to check against; empty when none. */
    juce::String report (const std::function<bool (const juce::String& entry)>& told = {}) const;

    /** Whether the check found the file at this path (below the library) damaged. */
    bool foundDamaged (const juce::String& path) const;

    /** What the check against the manifest looked at, for checkReport. */
    void noteCheck (const LibraryCheckResult& result, CheckDepth depth);

    /** The check's words for a library found up to date: how many files it looked at, how many
        a full check read for the first time, and how many could not be verified yet (the
        manifest knows them by their size only); empty without a check against a manifest. */
    juce::String checkReport() const;

private:
    Basis how = Basis::notChecked;
    std::optional<std::pair<LibraryCheckResult, CheckDepth>> checked;
    std::set<juce::String> damagedPaths; // as the target's file system compares names
    // In the order found, and indexed: a library that lost a whole section owes tens of
    // thousands of entries, each looked up for every file of the next manifest.
    std::vector<std::pair<LibraryManifest::Kind, juce::String>> entries;
    std::set<std::pair<LibraryManifest::Kind, juce::String>> known;
    std::set<juce::String> owed;
    std::set<juce::String> placed;
};

/** Before an update asks the server anything: the library compared with its manifest (quick, or
    full when the user asked for it), on a thread of its own with its progress in the status
    line; what is missing or damaged is added to the entries the update fetches again. Without
    a readable manifest the update run checks that the catalogue's files are there instead.
    `then` runs on the message thread when the check is done. */
void checkLibraryBeforeUpdate (MainComponent* owner, std::function<void (MainComponent*)> then);

/** The catalogue job of an update without a manifest: the instruments, parts and sound files
    of the catalogue that are not in the library (or are empty files) are fetched again. The
    library is the preliminary folder (the update has taken it over) unless one is named. Worker
    thread, before workerFinished (or the message thread once the job has ended). */
void findEntriesMissingFromLibrary (MainComponent* owner, std::optional<juce::File> library = std::nullopt);

/** At the end of a completed run, before the library gets its final name: what it holds, each
    file with the hash taken when it was written (or the old manifest's, for a file this run
    left as it was), attributed to the catalogue entry that brings it. */
LibraryManifest manifestOfCompletedRun (MainComponent* owner, const juce::File& library);

/** The part files the run left and then removed with its record, out of its manifest. */
void dropRemovedFiles (LibraryManifest& manifest, const juce::File& library);
