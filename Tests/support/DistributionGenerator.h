#pragma once

#include <juce_core/juce_core.h>

#include <map>
#include <set>

/** What a generated distribution holds. Counts and sizes are parameters, so the same generator
    makes a fixture of a few kilobytes for tests and gigabytes for benchmarks. */
struct DistributionSpec
{
    juce::String urlPrefix; // leading part of the chunk URLs: base URL + "/files/software"
    juce::String libraryVersion = "2.0";
    juce::String installerTag = "V1.19";
    juce::String line3 = "0"; // download location of the main package and the lists
    juce::String updatePermission = "update allowed";
    juce::StringArray serverFolders{ "Qw7pLm2X", "Zr4hNv9K", "testFiles" };

    int instruments = 3; // the first is "horn in f", home of the premium probe chunk
    int bigInstruments = 1;
    int partsPerBigInstrument = 2;
    int chunksPerInstrument = 4; // every second one is 96 kHz material
    int fileBytes = 600;         // size of each file inside a package
    int chunkBytes = 1500;

    /** Entries changed in libraryVersion (content revision 2); all others are of version 2.0. */
    std::set<int> changedInstruments, changedParts, changedChunks;
};

/** path relative to the library folder -> MD5 of its contents. */
using Manifest = std::map<juce::String, juce::String>;

struct GeneratedDistribution
{
    Manifest premiumLibrary, standardLibrary; // what a correct installation of each edition holds
    std::set<juce::String> entryPaths;        // server paths of every instrument, part and chunk
    std::set<juce::String> changedEntryPaths; // those changed in libraryVersion
    juce::int64 totalBytes = 0;               // bytes of all packages and chunks
};

/** Writes the distribution tree below root (root/files/software/...). */
GeneratedDistribution generateDistribution (const juce::File& root, const DistributionSpec& spec);

/** Writes the newest-installer archive for a tag; returns its server path. */
juce::String writeInstallerArchive (const juce::File& root, const juce::String& tag, int bytes);

/** Writes a stand-in plug-in installer into a library folder: it records that it ran in
    markerFile, after a short pause, so a caller can tell it waited. */
void writePluginInstallerStandIn (const juce::File& libraryFolder, const juce::File& markerFile);

/** Reads a library tree into a manifest. */
Manifest manifestOf (const juce::File& libraryFolder);

/** Differences between two manifests, one line each; empty when they are equal. */
juce::StringArray compareManifests (const Manifest& expected, const Manifest& actual);

void writeManifest (const Manifest& manifest, const juce::File& file);
Manifest readManifest (const juce::File& file);

/** Deterministic contents for a named item. */
juce::MemoryBlock contentFor (const juce::String& name, int revision, int bytes);

/** Writes a ZIP archive of (entry name -> contents). */
bool writeZip (const juce::File& zipFile, const std::map<juce::String, juce::MemoryBlock>& entries);
