/*
 * Hands the parsed catalogue lists to the owner's entry vectors; when a read fails, its reason is
 * shown and the vectors keep what they held.
 */
#include "CatalogueLists.h"

#include "MainComponent.h"
#include "catalogue/Catalogue.h"
#include "ui/Display.h"

bool readFile5formats (MainComponent* owner)
{
    auto read = readInstrumentLists (owner->preliminaryFolderPath);
    if (read.failure.isNotEmpty())
    {
        showCommentFromAnyThread (owner, read.failure);
        return false;
    }
    // Both come from one read, so instruments and their parts are replaced together.
    owner->instrumentEntries = std::move (read.records);
    owner->bigInstrumentEntries = std::move (read.partRecords);
    return true;
}

bool readChunkformats (MainComponent* owner)
{
    auto read = readSoundFileLists (owner->preliminaryFolderPath);
    if (read.failure.isNotEmpty())
    {
        showCommentFromAnyThread (owner, read.failure);
        return false;
    }
    owner->chunkEntries = std::move (read.records);
    return true;
}
