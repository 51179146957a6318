#pragma once

#include <juce_core/juce_core.h>

#include <optional>

/** Bytes from outside the program (the server, a proxy, a file on a disk anyone could write) made
    text, in one place. JUCE's String keeps bytes that are not well-formed UTF-8, and later sizes
    its copies by the characters it decodes while copying the bytes: a malformed sequence can
    write past a buffer. So JUCE is never handed them: well-formed means UTF-8 without an
    overlong form, a surrogate, a code point past U+10FFFF, or a NUL. What a malformed piece
    means is the caller's to say (a list line listed wrongly, a header ignored, a record line
    damaged). Any thread. */
namespace outsideText
{
/** The longest line a list, the Version file or a record may hold: far above any real one (a
    path of a few hundred bytes). */
constexpr int longestLine = 8192;

bool isWellFormed (const char* data, size_t size);

/** The bytes as text, when they are well-formed. */
std::optional<juce::String> decode (const char* data, size_t size);

/** The next line, ended as JUCE's readNextLine ends one (LF, CR, CR LF, a NUL byte, the end):
    the line's text, or nothing when its bytes are malformed or longer than longestLine (the
    line is read to its end either way). */
std::optional<juce::String> readLine (juce::InputStream& in);

/** Lines of a file's bytes, each ended as readLine ends one; a malformed line is left out. */
juce::StringArray wellFormedLinesOf (const juce::File& file);

// Numbers in outside text, read as JUCE's getIntValue, getLargeIntValue and getDoubleValue read
// them (leading blanks, a sign, digits; a decimal number with its point and exponent), but
// without their undefined behaviour: JUCE multiplies by ten in a signed type with no bound, so a
// long run of digits (in a number or an exponent) overflows. Here a number past the type's range
// is its bound, and an exponent past four digits is 9999 (the number then infinite, or 0).
int intValueOf (const juce::String& text);
juce::int64 largeIntValueOf (const juce::String& text);
double doubleValueOf (const juce::String& text);
} // namespace outsideText
