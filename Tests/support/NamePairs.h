#pragma once

#include <juce_core/juce_core.h>

#include <vector>

/** Pairs of names and whether the Mac's file system (APFS as formatted by default) takes them as
    one: the table the name rule is held to, and the one each test volume is tried with. */
struct NamePair
{
    juce::String a, b;
    bool same;
};

inline juce::String utf8Text (const char* text) { return juce::String (juce::CharPointer_UTF8 (text)); }

inline std::vector<NamePair> namePairs()
{
    return {
        { "Horn in F", "horn in f", true },
        { utf8Text ("caf\xc3\xa9"), utf8Text ("cafe\xcc\x81"), true }, // composed and decomposed e acute
        { utf8Text ("CAFE\xcc\x81"), utf8Text ("caf\xc3\xa9"), true }, // both at once
        { utf8Text ("\xce\xa3\xce\x9f\xce\xa6\xce\x99\xce\x91"), utf8Text ("\xcf\x83\xce\xbf\xcf\x86\xce\xb9\xce\xb1"),
          true }, // Greek
        { utf8Text ("Stra\xc3\x9f"
                    "e"),
          utf8Text ("STRASSE"), true }, // a folding that is not one letter to one
        { "horn in f", "horn in f ", false },
        { utf8Text ("caf\xc3\xa9"), "cafe", false },
        { "InstallationRecord.txt", "InstallationRecord.txt.part", false },
        { utf8Text ("\xe2\x84\xaa"), "k", true },                         // KELVIN SIGN folds to a plain letter
        { utf8Text ("Violins/\xe2\x84\xaa.wav"), "violins/K.WAV", true }, // beside plain ASCII
        { "Horn", "Hor", false },
    };
}
