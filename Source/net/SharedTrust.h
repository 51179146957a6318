#pragma once

#include <curl/curl.h>

// Where libcurl speaks TLS through OpenSSL, every handle of its own loads the system's whole
// certificate bundle again: tens of milliseconds of processor time for each short fetch, and
// the fetches a run starts side by side (the Version probe, the eighteen lists) wait on each
// other inside OpenSSL 3 while they load it. One store, loaded once from the same places libcurl
// would read, is handed to every handle instead. Elsewhere (macOS, whose libcurl does not use
// OpenSSL) libcurl keeps its own ways.

namespace sharedTrust
{
/** Gives the handle the program's one certificate store, where libcurl uses OpenSSL. */
void use (CURL* easy);

/** Whether the handles share one store (false where libcurl keeps its own). */
bool isShared();
} // namespace sharedTrust
