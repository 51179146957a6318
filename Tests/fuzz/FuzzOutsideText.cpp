// Outside bytes made text: whatever the bytes, what comes out is text JUCE can hold, and it is
// the input's bytes, unchanged; lines are never longer than the longest allowed.
#include "FuzzCheck.h"
#include "system/OutsideText.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto* bytes = reinterpret_cast<const char*> (data);
    if (const auto text = outsideText::decode (bytes, size))
    {
        fuzzCheck (std::string (text->toRawUTF8()) == std::string (bytes, size),
                   "decoded text is not the input's bytes");
        fuzzCheck (juce::CharPointer_UTF8::isValidString (text->toRawUTF8(), (int)size + 1), "decoded text not valid");
        // What JUCE does with names and addresses must stay inside the text.
        (void)text->substring (1).fromFirstOccurrenceOf ("/", false, false).toLowerCase();
    }
    juce::MemoryInputStream in (data, size, false);
    for (int lines = 0; ! in.isExhausted() && lines <= (int)size; ++lines)
        if (const auto line = outsideText::readLine (in))
        {
            fuzzCheck (line->getNumBytesAsUTF8() <= (size_t)outsideText::longestLine, "line longer than allowed");
            fuzzCheck (juce::CharPointer_UTF8::isValidString (line->toRawUTF8(), outsideText::longestLine + 1),
                       "line not valid");
        }
    return 0;
}
