#include <gtest/gtest.h>

#include "catalogue/Catalogue.h"
#include "net/HttpTransport.h"
#include "record/CheckedLines.h"
#include "startup/Startup.h"
#include "startup/VersionFile.h"
#include "system/OutsideText.h"

#include <limits>
#include <string>

// Bytes from outside (a server, a proxy, a file on a disk) are made text in one place, and only
// when JUCE can hold them: what is malformed is told to the caller, never handed on.

namespace
{
struct Bytes
{
    const char* label;
    std::string bytes;
    bool wellFormed;
};

const Bytes byteCases[] = {
    { "ASCII with blanks", "horn in f", true },
    { "accented, composed and decomposed",
      "\xc3\xa9olien e\xcc\x81olien Gr\xc3\xb6\xc3\x9f"
      "e",
      true },
    { "four bytes (U+1F3BB)", "\xf0\x9f\x8e\xbb", true },
    { "empty", "", true },
    { "a sequence opened and never finished",
      "horn#\xe0"
      "AAAA",
      false },
    { "a sequence cut at the end", "horn\xc3", false },
    { "a continuation byte alone", "\x80horn", false },
    { "overlong NUL", std::string ("a\xc0\x80z"), false },
    { "overlong slash", "..\xc0\xaf..", false },
    { "overlong in three bytes", "\xe0\x80\xaf", false },
    { "a surrogate", "\xed\xa0\x80", false },
    { "past U+10FFFF", "\xf4\x90\x80\x80", false },
    { "a NUL byte", std::string ("ab\0cd", 5), false },
    { "0xFF", "\xff", false },
};
} // namespace

TEST (OutsideText, OnlyWellFormedUtf8BecomesText)
{
    for (const auto& c : byteCases)
    {
        SCOPED_TRACE (c.label);
        const auto text = outsideText::decode (c.bytes.data(), c.bytes.size());
        ASSERT_EQ (text.has_value(), c.wellFormed);
        if (text)
        {
            EXPECT_EQ (std::string (text->toRawUTF8()), c.bytes) << "the same bytes back";
        }
    }
}

TEST (OutsideText, LinesEndAsReadNextLineEndsThemAndMalformedOnesReadAsNothing)
{
    const std::string body = std::string ("one\r\ntwo\rthree\nf\xc3\xbcnf\0six\nbad\xe0x\nlast", 35) + "\n" +
                             std::string (outsideText::longestLine + 1, 'x') + "\nend";
    juce::MemoryInputStream in (body.data(), body.size(), false);
    juce::StringArray seen;
    while (! in.isExhausted())
        seen.add (outsideText::readLine (in).value_or ("<none>"));
    EXPECT_EQ (seen.joinIntoString ("|"),
               juce::String (juce::CharPointer_UTF8 ("one|two|three|f\xc3\xbcnf|six|<none>|last|<none>|end")));
}

// A head line that is no text is ignored whole: neither its own value nor anything after it
// on the line is taken, and the lines after it are read as they stand.
TEST (ResponseHeads, LinesThatAreNotTextAreIgnoredAndLengthsAreReadAsLibcurlReadsThem)
{
    http::ResponseHead head;
    const auto add = [&head] (const std::string& line) { head.addLine (line.data(), line.size()); };
    add ("HTTP/1.1 206 Partial Content\r\n");
    add ("X-Pad: \xe0" + std::string (4000, 'A') + "\r\n");
    add ("ETag: \"\xe0"
         "AAAA\"\r\n");
    add ("Last-Modified: Sat, 02 Jan 2027 10:00:00 GMT\r\n");
    add ("Content-Length: 99999999999999999999\r\n");
    add ("Content-Range: bytes 0-99999999999999999998/99999999999999999999\r\n");
    add ("\r\n");
    EXPECT_EQ (head.status, 206);
    EXPECT_TRUE (head.complete);
    EXPECT_EQ (head.etag, "");
    EXPECT_EQ (head.lastModified, "Sat, 02 Jan 2027 10:00:00 GMT");
    EXPECT_EQ (head.contentLength, -1) << "past 64 bits: no length, as libcurl takes it";
    juce::int64 first = 0, last = 0, total = 0;
    EXPECT_FALSE (http::parseContentRange (head.contentRange, first, last, total));

    for (auto [digits, expected] : { std::pair<const char*, juce::int64>{ "0", 0 },
                                     { "123456789012345678", 123456789012345678 },
                                     { "1234567890123456789", -1 },
                                     { "", -1 },
                                     { "-5", -1 },
                                     { "12 ", -1 },
                                     { "0x10", -1 } })
        EXPECT_EQ (http::lengthFrom (digits), expected) << digits;
}

TEST (VersionFiles, OnlyATagOfTheInstallersFormNamesANewerInstaller)
{
    const struct
    {
        const char* tag;
        bool outdates;
    } cases[] = {
        { "V1.20", true },
        { "V2", true },
        { "v9.5", true },
        { "V9.0/../../../../some/folder/x", false }, // compares as 9.0, and names a path
        { "V9.0 ", false },
        { "V9.0.1", false },
        { "V.5", false },
        { "V9.", false },
        { "9.5", false },
        { "\xc3\x89"
          "9.5",
          false },
        { "V1.19", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (installerIsOutdated (juce::String (juce::CharPointer_UTF8 (c.tag))), c.outdates) << c.tag;
}

TEST (VersionFiles, ALineThatIsNotTextReadsAsEmpty)
{
    const std::string body = "InstallerV9.\xe0"
                             "5\nV2.\xc0\xb0"
                             "5\n1\n\n\nupdate allowed\n";
    juce::MemoryInputStream in (body.data(), body.size(), false);
    const auto v = VersionFile::read (in);
    EXPECT_EQ (v.installerTag, "");
    EXPECT_EQ (v.libraryVersion, 0.0);
    EXPECT_EQ (v.line3, "1");
    EXPECT_EQ (v.updatePermission, "update allowed");
}

// A record, hashes or manifest line is plain ASCII with its fields escaped; a field that
// unescapes to bytes that are no text (changed on the disk, its checksum made to match) makes
// the line damaged.
TEST (CheckedLinesRead, AFieldThatIsNotTextMakesTheLineDamaged)
{
    // The line as a hand that knows the checksum (FNV-1a of the text before it) would write it.
    const auto withChecksum = [] (const juce::String& text)
    {
        juce::uint64 h = 0xcbf29ce484222325ULL;
        for (auto* p = text.toRawUTF8(); *p != 0; ++p)
        {
            h ^= (juce::uint8)*p;
            h *= 0x100000001b3ULL;
        }
        return text + "\t" + juce::String::toHexString ((juce::int64)h).paddedLeft ('0', 16);
    };
    EXPECT_EQ (withChecksum ("a\tb") + "\n", encodeCheckedLine ({ "a", "b" }))
        << "the checksum as the program writes it";

    juce::StringArray fields;
    for (const auto& [field, text] : { std::pair<const char*, bool>{ "horn%20in%20f", true },
                                       { "%C3%A9olien", true },
                                       { "a%C0%80b", false },
                                       { "%E0AAAA", false },
                                       { "%ED%A0%80", false },
                                       { "%00", false } })
    {
        EXPECT_EQ (decodeCheckedLine (withChecksum (juce::String ("sound\t") + field + "\t2.0"), fields), text)
            << field;
        if (text)
        {
            EXPECT_EQ (fields.size(), 3);
        }
    }
}

// Numbers in outside text are read as JUCE reads them, without its overflow (found by the
// Version file's fuzzer: a line "V2.0444444444444e444444444444" made JUCE multiply past int).
TEST (OutsideNumbers, AreReadAsJuceReadsThemWithinTheirBounds)
{
    for (const char* text : { "2.05", " 2.0", "-1.5e2", "1e308", "abc", "", "2e", "2.0e+3", "7", "+4x" })
        EXPECT_EQ (outsideText::doubleValueOf (text), juce::String (text).getDoubleValue()) << text;
    EXPECT_EQ (outsideText::doubleValueOf ("2.0444444444444e444444444444"), std::numeric_limits<double>::infinity());
    EXPECT_EQ (outsideText::doubleValueOf ("2.0e-444444444444"), 0.0);

    for (const char* text : { "0", "1", " 2", "-7", "12abc", "abc", "2147483647" })
        EXPECT_EQ (outsideText::intValueOf (text), juce::String (text).getIntValue()) << text;
    EXPECT_EQ (outsideText::intValueOf ("99999999999999999999999"), std::numeric_limits<int>::max());
    EXPECT_EQ (outsideText::intValueOf ("-99999999999999999999999"), std::numeric_limits<int>::min());
    EXPECT_EQ (outsideText::largeIntValueOf ("9223372036854775807"), std::numeric_limits<juce::int64>::max());
    EXPECT_EQ (outsideText::largeIntValueOf ("99999999999999999999999"), std::numeric_limits<juce::int64>::max());
    EXPECT_EQ (outsideText::largeIntValueOf ("-9223372036854775808"), std::numeric_limits<juce::int64>::min());
}
