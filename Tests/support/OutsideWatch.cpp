#include "OutsideWatch.h"

#include "Settings.h"

#include <cstdlib>

OutsideWatch::OutsideWatch()
    : folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                  .getChildFile ("solVarineTest-outside-" +
                                 juce::String::toHexString (juce::Random::getSystemRandom().nextInt64())))
{
    const auto home = folder.getChildFile ("home"), root = folder.getChildFile ("root");
    home.createDirectory();
    root.createDirectory();
    settings().homeFolder = home.getFullPathName();
    settings().rootPrefix = root.getFullPathName();
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    // The desktop's own libraries keep caches below HOME (dconf's, for one): not the program's
    // writes, kept apart from them.
    setenv ("XDG_CACHE_HOME", folder.getChildFile ("desktop caches").getFullPathName().toRawUTF8(), 1);
}

OutsideWatch::~OutsideWatch() { folder.deleteRecursively(); }

juce::StringArray OutsideWatch::writtenOutside() const
{
    juce::StringArray written;
    // Only these two are searched, so the desktop caches beside them are not reported. Folders
    // count too: home/a/b.txt gives both home/a and home/a/b.txt.
    for (const auto& standIn : { folder.getChildFile ("home"), folder.getChildFile ("root") })
        for (const auto& entry :
             juce::RangedDirectoryIterator (standIn, true, "*", juce::File::findFilesAndDirectories))
            written.add (entry.getFile().getRelativePathFrom (folder));
    return written;
}
