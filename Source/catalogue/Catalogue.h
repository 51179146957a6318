#pragma once

#include <juce_core/juce_core.h>

#include "CatalogueEntry.h"

#include <vector>

/** The names of the list files, each with its leading slash, in the order the catalogue job
    fetches them: the twelve instrument lists, then the six chunk lists. */
extern const std::vector<const char*> instrumentListsInDownloadOrder;
extern const std::vector<const char*> chunkListsInDownloadOrder;

/** The records of lists read line by line together, one line of each list a record (the lists
    in the order of the readers below: five for instruments, seven for parts, six for sound
    files). A line that is no well-formed text marks its record unreadable; nothing else is
    checked here (see unsafeEntryReason). Any thread. */
std::vector<file5formats> readInstrumentRecords (const std::vector<juce::InputStream*>& lists);
std::vector<file5formats> readPartRecords (const std::vector<juce::InputStream*>& lists);
std::vector<file5formats> readSoundFileRecords (const std::vector<juce::InputStream*>& lists);

/** What reading the lists of one kind from a folder came to: the records (for the instrument
    lists, the instruments' and the parts'), or the words that tell why not (the first list
    missing, or a list that does not open). Lists read are deleted. Any thread. */
struct ListsRead
{
    std::vector<file5formats> records, partRecords;
    juce::String failure;
};

/** The twelve instrument lists. */
ListsRead readInstrumentLists (const juce::String& folder);

/** Whether the lists in the preliminary folder that are read line by line together (the five
    instrument lists, the seven part lists, the six chunk lists) have as many lines each; a list
    not there counts as agreeing (its absence is told when it is read). When they do not, the
    entries would be paired with their neighbours' names: `disagreeing` names a list whose
    length differs from the first of its group. */
bool listsAgree (const juce::String& folder, juce::String& disagreeing);

/** The first list in the folder longer or larger than any catalogue can be (the bounds in
    settings(), far above the real library's tens of thousands of sound files and thousands of
    instruments), by its name without the slash; empty when none is. Checked before the lists
    are read, so what the records cost in memory stays bounded. Any thread. */
juce::String listPastBounds (const juce::String& folder);

/** The six chunk lists. */
ListsRead readSoundFileLists (const juce::String& folder);

/** Why a catalogue entry must not reach the file system or an address, or an empty text when it
    is safe: its path and name stay inside the library folder, its location exists, and its
    names on the server are parts of an address (no '?' or '#'). */
juce::String unsafeEntryReason (const file5formats& entry, bool isPart);

/** Whether a sound file's URL prefix from the catalogue may be fetched from: HTTP or HTTPS,
    and HTTPS whenever the distribution server is (a catalogue never sends the library's files
    over a plain connection anyone on the way could change). Any host: sound files may come
    from another server. */
bool isSafeSoundFileAddress (const juce::String& urlPrefix, const juce::String& baseUrl);

/** True when a catalogue text (or a path a record names) may be used as a relative path below
    a folder and names something inside it: not empty, not absolute, no control character, no
    "..", "." or empty component, and no longer than a Mac can open (under 1,024 bytes). The
    one check of such paths. */
bool isSafeRelativePath (const juce::String& text);
