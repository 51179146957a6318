#include "VersionFile.h"

#include "system/OutsideText.h"

VersionFile VersionFile::read (juce::InputStream& in)
{
    const auto line = [&in] { return outsideText::readLine (in).value_or (juce::String()); };
    VersionFile v;
    v.installerTag = line().substring (9);
    v.libraryVersion = outsideText::doubleValueOf (line().substring (1));
    v.line3 = line();
    line();
    line();
    v.updatePermission = line();
    return v;
}

bool isInstallerTag (const juce::String& tag)
{
    const auto first = tag[0];
    if (tag.length() < 2 || tag.length() > 24 || ! ((first >= 'A' && first <= 'Z') || (first >= 'a' && first <= 'z')))
        return false;
    const auto number = tag.substring (1);
    const int point = number.indexOfChar ('.');
    const auto whole = point < 0 ? number : number.substring (0, point);
    const auto fraction = point < 0 ? juce::String ("0") : number.substring (point + 1);
    return whole.isNotEmpty() && whole.containsOnly ("0123456789") && fraction.isNotEmpty() &&
           fraction.containsOnly ("0123456789");
}
