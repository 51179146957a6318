#pragma once

class MainComponent;

/** Reads the twelve instrument lists from the preliminary folder into instrumentEntries and
    bigInstrumentEntries, then deletes them. False after a failure, which has been shown. Worker
    thread (or any). */
bool readFile5formats (MainComponent* owner);

/** Reads the six chunk lists into chunkEntries, then deletes them. */
bool readChunkformats (MainComponent* owner);
