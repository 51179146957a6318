#include "Platform.h"

#include "Settings.h"

juce::String systemPath (const juce::String& absolutePath) { return settings().rootPrefix + absolutePath; }

juce::String homePath (const juce::String& path)
{
    if (! path.startsWithChar ('~'))
        return path;
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getFullPathName() + path.substring (1);
}

juce::int64 bytesFreeOnVolume (const juce::File& file) { return file.getBytesFreeOnVolume(); }
