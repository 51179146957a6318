#pragma once

#include <juce_core/juce_core.h>

#include <set>

/** The names of entries a run owes the library whatever their version (an earlier update could
    not fetch them, or the check found them missing or damaged), in their order, with an index:
    the walks and the run's progress ask of every catalogue entry whether it is owed, and a
    library may owe tens of thousands. Message thread. */
class OwedNames
{
public:
    OwedNames() = default;
    explicit OwedNames (const juce::StringArray& names) { addOnce (names); }

    /** The names not here yet, in their order. */
    void addOnce (const juce::StringArray& names)
    {
        for (const auto& name : names)
            if (index.insert (name).second)
                list.add (name);
    }

    bool contains (const juce::String& name) const { return index.count (name) > 0; }
    bool isEmpty() const { return list.isEmpty(); }
    const juce::StringArray& names() const { return list; }

private:
    juce::StringArray list;
    std::set<juce::String> index;
};
