// A response head as libcurl hands it over, line by line: lengths are -1 or what fits, a range
// read is a range of the file, and every text taken is text JUCE can hold.
#include "FuzzCheck.h"
#include "net/HttpTransport.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    http::ResponseHead head;
    const auto* p = reinterpret_cast<const char*> (data);
    const auto* end = p + size;
    while (p < end)
    {
        const auto* newline = static_cast<const char*> (std::memchr (p, '\n', (size_t)(end - p)));
        const auto* lineEnd = newline != nullptr ? newline + 1 : end;
        head.addLine (p, (size_t)(lineEnd - p));
        p = lineEnd;
    }
    fuzzCheck (head.contentLength >= -1, "a negative length");
    for (auto* text : { &head.etag, &head.lastModified, &head.contentRange, &head.retryAfter })
        fuzzCheck (juce::CharPointer_UTF8::isValidString (text->toRawUTF8(), 1 << 24), "a header value not valid");
    juce::int64 first = -1, last = -1, total = -1;
    if (http::parseContentRange (head.contentRange, first, last, total))
        fuzzCheck (0 <= first && first <= last && last < total, "a range outside its file");
    return 0;
}
