// A line of the record, the hashes or the manifest as a disk may hold it: a line taken holds
// text JUCE can hold, and its fields written again read back as the same fields.
#include "FuzzCheck.h"
#include "record/CheckedLines.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    juce::StringArray fields;
    if (! decodeCheckedLine (reinterpret_cast<const char*> (data), size, fields))
        return 0;
    for (auto& f : fields)
        fuzzCheck (juce::CharPointer_UTF8::isValidString (f.toRawUTF8(), 1 << 24), "a field not valid");
    if (fields.isEmpty())
        return 0;
    const auto again = encodeCheckedLine (fields);
    juce::StringArray back;
    fuzzCheck (decodeCheckedLine (again.trimCharactersAtEnd ("\n"), back), "a line written again does not read");
    fuzzCheck (back == fields, "a line written again reads other fields");
    return 0;
}
