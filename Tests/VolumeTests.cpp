#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include <fcntl.h>
#include <unistd.h>

#include "NamePairs.h"
#include "TestHelpers.h"
#include "system/DiskSync.h"
#include "system/Platform.h"
#include "system/TargetNames.h"

// A library lives on whatever volume the user picks: the Mac's own disk, an external drive
// formatted as exFAT or FAT32, a case-sensitive APFS volume. Each volume the test is given
// (SOLVARINE_TEST_VOLUMES: folders separated by ';', on volumes the job made) and the test's
// own temporary folder are asked what the run asks of them.

namespace
{
std::vector<juce::File> volumesToTry()
{
    std::vector<juce::File> volumes{ juce::File::getSpecialLocation (juce::File::tempDirectory) };
    if (const char* listed = std::getenv ("SOLVARINE_TEST_VOLUMES"))
        for (auto& path : juce::StringArray::fromTokens (listed, ";", ""))
            if (path.isNotEmpty())
                volumes.emplace_back (path);
    return volumes;
}

/** A folder of this test's own on the volume, deleted when the test ends. */
struct FolderOn
{
    explicit FolderOn (const juce::File& volume)
        : folder (
              volume.getChildFile ("solVarine-volume-test-" + juce::String::toHexString (juce::Random().nextInt64())))
    {
        folder.createDirectory();
    }
    ~FolderOn() { folder.deleteRecursively(); }
    juce::File folder;
};
} // namespace

TEST (Volumes, EachVolumeTellsItsFreeSpaceAndTakesTheRunsSyncs)
{
    for (auto& volume : volumesToTry())
    {
        SCOPED_TRACE (volume.getFullPathName().toStdString());
        ASSERT_TRUE (volume.isDirectory()) << "the job should have made this volume";
        FolderOn on (volume);
        ASSERT_TRUE (on.folder.isDirectory());

        // Zero is what macOS answers for "space for important use" on volumes that do not keep
        // that figure (exFAT, SMB): the free space must come from elsewhere there.
        EXPECT_GT (bytesFreeOnVolume (on.folder), 0);

        const auto file = on.folder.getChildFile ("Violin sustain.wav");
        ASSERT_TRUE (file.replaceWithText (juce::String::repeatedString ("solVarine ", 100000)));
        const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDWR | O_CLOEXEC);
        ASSERT_GE (fd, 0);
        EXPECT_TRUE (syncFileData (fd)) << std::strerror (errno);
        EXPECT_TRUE (syncFileToDisk (fd)) << std::strerror (errno);
        EXPECT_TRUE (flushVolume (fd)) << std::strerror (errno);
        ::close (fd);
        EXPECT_TRUE (syncFolderNames (on.folder)) << std::strerror (errno);
        VolumeFlushPoint point (on.folder);
        EXPECT_TRUE (point.flush()) << std::strerror (errno);
    }
}

// The rule may take two names as one where a volume keeps them apart (a case-sensitive volume):
// that only costs a file that could have stood beside another. The other way round, a volume
// that finds b after a was made while the rule calls them two names, would let two catalogue
// entries overwrite each other: never.
TEST (Volumes, WhatAVolumeTakesAsOneNameTheRuleTakesAsOneToo)
{
    for (auto& volume : volumesToTry())
    {
        int kept = 0;
        for (auto& pair : namePairs())
        {
            SCOPED_TRACE ((volume.getFullPathName() + ": " + pair.a + " / " + pair.b).toStdString());
            FolderOn on (volume);
            const auto made = on.folder.getChildFile (pair.a);
            if (! made.getParentDirectory().createDirectory() || ! made.replaceWithText ("x"))
                continue; // a name this volume cannot hold (FAT32 refuses some characters)
            const bool volumeSame = on.folder.getChildFile (pair.b).existsAsFile();
            if (volumeSame)
            {
                EXPECT_TRUE (sameNameOnTarget (pair.a, pair.b));
            }
            kept += volumeSame ? 0 : 1;
        }
        std::cout << volume.getFullPathName() << ": " << kept << " of " << namePairs().size()
                  << " name pairs kept apart\n";
    }
}
