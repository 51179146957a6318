// Names and addresses from outside (catalogue paths, a URL's host, a proxy the system names):
// the name key is text, and the same key again; a path found safe stays inside its folder;
// a host or proxy is text that ends no header line.
#include "FuzzCheck.h"
#include "catalogue/Catalogue.h"
#include "net/HostLookup.h"
#include "net/SystemProxy.h"
#include "system/OutsideText.h"
#include "system/TargetNames.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto pieces = piecesOf (data, size, 3);
    const auto text = [&] (size_t i)
    { return outsideText::decode (pieces[i].data(), pieces[i].size()).value_or (juce::String()); };
    const auto name = text (0);
    const auto valid = [] (const juce::String& s)
    { return juce::CharPointer_UTF8::isValidString (s.toRawUTF8(), 1 << 24); };

    const auto key = targetNameKey (name);
    fuzzCheck (valid (key), "a name key that is not valid text");
    fuzzCheck (targetNameKey (key) == key, "a name key that is not its own key");
    fuzzCheck (sameNameOnTarget (name, key), "a name not the same as its key");

    // (A path of a thousand folders took JUCE's isAChildOf, here, over ten seconds: the hour's
    // only finding in this harness; such a path is no longer safe.)
    if (isSafeRelativePath (name))
    {
        const juce::File library ("/library folder");
        fuzzCheck (library.getChildFile (name).getFullPathName().startsWith (library.getFullPathName() + "/"),
                   "a safe path that leaves its folder");
    }

    const auto host = hostLookup::hostOf (text (1));
    fuzzCheck (valid (host) && ! host.containsAnyOf ("\r\n"), "a host that is not plain text");

    const int port = pieces[2].empty() ? 0 : (int)(unsigned char)pieces[2][0] * 300;
    for (auto kind : { systemProxy::Kind::http, systemProxy::Kind::socks })
        if (const auto proxy = systemProxy::asCurlProxy (kind, text (2), port))
        {
            const auto afterScheme = proxy->fromFirstOccurrenceOf ("//", false, false);
            fuzzCheck (valid (*proxy) && ! afterScheme.containsAnyOf (" \r\n\t/@?#"),
                       "a proxy that could carry more than a host and a port");
        }
    return 0;
}
