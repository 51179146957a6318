/*
 * Keeps entries in the order they were added, one per name, and words them for the user. A set of
 * names beside the vector turns away repeats and answers lookups, so the two must change together.
 * From the same vector come the bare names, a list of lines with the sound files summed up, and a
 * single counted phrase.
 */
#include "MissingEntries.h"

namespace
{
constexpr int mostNamed = 5;

juce::String counted (int n, const char* one, const char* many)
{
    return juce::String (n) + " " + (n == 1 ? one : many);
}

/** "'a'", "'a' and 'b'", "'a', 'b' and 3 other instruments"; nothing for no name (a path
    the server lists wrongly may name none). */
juce::String instrumentsNamed (juce::StringArray instruments)
{
    // With no usable name left the result is empty, which describe() tests before it writes " of
    // ".
    instruments.removeEmptyStrings();
    instruments.removeString (".");
    juce::StringArray quoted;
    for (int i = 0; i < juce::jmin (3, instruments.size()); ++i)
        quoted.add ("'" + instruments[i] + "'");
    // Five instruments give "'a', 'b', 'c' and 2 other instruments".
    if (instruments.size() > 3)
        return quoted.joinIntoString (", ") + " and " +
               counted (instruments.size() - 3, "other instrument", "other instruments");
    if (quoted.size() <= 1)
        return quoted.joinIntoString ({});
    return quoted.joinIntoString (", ", 0, quoted.size() - 1) + " and " + quoted[quoted.size() - 1];
}
} // namespace

void MissingEntries::add (const Entry& entry)
{
    // A second entry of the same name is dropped whole, even if its kind or instrument differs:
    // the first one stands.
    if (nameIndex.insert (entry.name).second)
        entries.push_back (entry);
}

bool MissingEntries::contains (const juce::String& name) const { return nameIndex.count (name) > 0; }

juce::StringArray MissingEntries::names() const
{
    juce::StringArray result;
    for (const auto& e : entries)
        result.add (e.name);
    return result;
}

juce::String MissingEntries::describe() const
{
    juce::StringArray lines, soundInstruments;
    int named = 0, unnamed = 0, sounds = 0;
    for (const auto& e : entries)
    {
        if (e.kind == Kind::soundFile)
        {
            ++sounds;
            soundInstruments.addIfNotAlreadyThere (e.instrument);
            continue;
        }
        // Program, instruments and parts share the five lines in the order added; of eight, the
        // last three become "3 more instruments or parts". Sound files never use up a line here.
        if (named >= mostNamed)
        {
            ++unnamed;
            continue;
        }
        ++named;
        if (e.kind == Kind::program)
            lines.add ("- solVarine's program files (its player, documents and tools)");
        else if (e.kind == Kind::instrument)
            lines.add ("- the instrument '" + e.instrument + "'");
        else
            lines.add ("- part " + e.part + " of the instrument '" + e.instrument + "'");
    }
    if (unnamed > 0)
        lines.add ("- " + counted (unnamed, "more instrument or part", "more instruments or parts"));
    // Seven files from two instruments give "7 sound files of 'a' and 'b'".
    if (const auto named = instrumentsNamed (soundInstruments); sounds > 0)
        lines.add ("- " + counted (sounds, "sound file", "sound files") + (named.isEmpty() ? "" : " of " + named));
    return lines.joinIntoString ("\n");
}

juce::String MissingEntries::count() const
{
    int program = 0, instruments = 0, parts = 0, sounds = 0;
    // The conditional picks the counter itself, not a copy, so the increment lands on it.
    for (const auto& e : entries)
        ++(e.kind == Kind::program      ? program
           : e.kind == Kind::instrument ? instruments
           : e.kind == Kind::part       ? parts
                                        : sounds);
    juce::StringArray kinds;
    if (program > 0)
        kinds.add ("the program files");
    if (instruments > 0)
        kinds.add (counted (instruments, "instrument", "instruments"));
    if (parts > 0)
        kinds.add (counted (parts, "part of an instrument", "parts of instruments"));
    if (sounds > 0)
        kinds.add (counted (sounds, "sound file", "sound files"));
    // The join below needs a last kind to put after "and", and an empty list has none.
    if (kinds.size() <= 1)
        return kinds.joinIntoString ({});
    return kinds.joinIntoString (", ", 0, kinds.size() - 1) + " and " + kinds[kinds.size() - 1];
}
