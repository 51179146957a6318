/*
 * Copies the SOLVARINE_* values fixed at build time into one InstallerSettings; fields not
 * assigned here, such as homeFolder, keep the struct's defaults.
 */
#include "Settings.h"

InstallerSettings buildSettings()
{
    InstallerSettings s;
    s.baseUrl = SOLVARINE_BASE_URL_TEXT;
    s.premiumEdition = SOLVARINE_PREMIUM_EDITION != 0;
    s.serverFolders = { SOLVARINE_SERVER_FOLDER_0_TEXT, SOLVARINE_SERVER_FOLDER_1_TEXT,
                        SOLVARINE_SERVER_FOLDER_2_TEXT };
    s.rootPrefix = SOLVARINE_ROOT_PREFIX_TEXT;
    s.sudoProgram = SOLVARINE_SUDO_PROGRAM_TEXT;
    s.stallSeconds = SOLVARINE_STALL_SECONDS_VALUE;
    s.connectTimeoutSeconds = SOLVARINE_CONNECT_TIMEOUT_SECONDS_VALUE;
    s.filesInFlight = SOLVARINE_FILES_IN_FLIGHT_VALUE;
    s.connectionsAtMost = SOLVARINE_CONNECTIONS_AT_MOST_VALUE;
    // The cast binds before the shift, so MiB become bytes in 64 bits: 8 gives 8388608, and 2048
    // does not overflow an int.
    s.segmentBytesAtLeast = (juce::int64)SOLVARINE_SEGMENT_MIB_VALUE << 20;
    s.retryFirstSeconds = SOLVARINE_RETRY_FIRST_SECONDS_VALUE;
    s.retryCapSeconds = SOLVARINE_RETRY_CAP_SECONDS_VALUE;
    s.giveUpSeconds = SOLVARINE_GIVE_UP_SECONDS_VALUE;
    s.listAttempts = SOLVARINE_LIST_ATTEMPTS_VALUE;
    return s;
}
