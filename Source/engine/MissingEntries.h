#pragma once

#include <juce_core/juce_core.h>

#include <set>
#include <vector>

/** Entries of the library a run could not put in place (or that the catalogue lists wrongly),
    each under the name the log and the missing-files list know it by, and told to the user as
    a musician knows them: the program files, instruments and their parts by name, sound files
    counted by instrument. Message thread. */
class MissingEntries
{
public:
    enum class Kind
    {
        program,
        instrument,
        part,
        soundFile
    };

    struct Entry
    {
        Kind kind = Kind::soundFile;
        juce::String name;       // as the log and the missing-files list have it
        juce::String instrument; // the instrument it belongs to, as the user knows it
        juce::String part;       // a part: its sub-folder and index ("sampler 1")
    };

    void add (const Entry& entry);
    void clear()
    {
        entries.clear();
        nameIndex.clear();
    }

    bool isEmpty() const noexcept { return entries.empty(); }
    int size() const noexcept { return (int)entries.size(); }
    bool contains (const juce::String& name) const;

    /** The names, one per line, as the missing-files list keeps them. */
    juce::StringArray names() const;

    /** One line per program, instrument or part (the first few, then how many more), and the
        sound files counted with their instruments. */
    juce::String describe() const;

    /** "2 instruments and 5 sound files": what kinds there are, counted. */
    juce::String count() const;

private:
    std::vector<Entry> entries;
    std::set<juce::String> nameIndex; // an outage or a lost library can make tens of thousands
};
