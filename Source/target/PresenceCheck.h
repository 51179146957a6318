#pragma once

#include <functional>

class MainComponent;

/** An Update of a library whose version is the server's but that has no manifest to check
    against (one from an earlier installer, renamed by hand, or with its manifest damaged): the
    catalogue's lists are fetched into a folder of their own beside it (the library is not touched) and
    the library is looked at for what they name. When nothing is missing the library stays as
    it is, on the up-to-date path, and gets a manifest of what it holds; else, or when the lists
    could not be had, the update runs as before and fetches what is missing. `then` runs on the
    message thread with whether the library is whole. */
void checkPresenceWithoutTakingOver (MainComponent* owner, std::function<void (MainComponent*, bool whole)> then);
