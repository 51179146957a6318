#pragma once

#include <juce_core/juce_core.h>

class MainComponent;
struct WorkerJob;

//==============================================================================
// The jobs, run on the worker thread.
void runCatalogueJob (MainComponent* owner);

void runMainPackageJob (MainComponent* owner);

void runInstrumentJob (MainComponent* owner, const WorkerJob& job);

void runPartJob (MainComponent* owner, const WorkerJob& job);

/** Unpacks a package into a folder (see ArchiveReader.h), logging what it left out. A package
    that cannot be unpacked whole sets packageBroken: the run fetches it again. */
bool unpackPackage (MainComponent* owner, const juce::File& package, const juce::File& folder);
