// The server's Version file: a tag that makes this installer outdated is of the installer's
// form, so the successor's archive name it gives stays one name in the download folder.
#include "FuzzCheck.h"
#include "startup/Startup.h"
#include "startup/VersionFile.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    juce::MemoryInputStream in (data, size, false);
    const auto v = VersionFile::read (in);
    for (auto* text : { &v.installerTag, &v.line3, &v.updatePermission })
        fuzzCheck (juce::CharPointer_UTF8::isValidString (text->toRawUTF8(), 1 << 24), "a line not valid");
    if (installerIsOutdated (v.installerTag))
    {
        fuzzCheck (isInstallerTag (v.installerTag), "an outdating tag not of the installer's form");
        const auto name = installerName (v.installerTag);
        fuzzCheck (! name.containsAnyOf ("/\\:") && ! name.contains (".."), "the archive's name leaves its folder");
    }
    return 0;
}
