/*
 * Builds the settings on first use; callers share one changeable object.
 */
#include "Settings.h"

InstallerSettings& settings()
{
    static InstallerSettings current = buildSettings();
    return current;
}
