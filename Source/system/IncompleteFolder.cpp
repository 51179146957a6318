#include "IncompleteFolder.h"

#if JUCE_MAC
#include <sys/xattr.h>
#include <unistd.h>
#endif

namespace incompleteFolder
{
namespace
{
#if JUCE_MAC
// What `tmutil addexclusion` writes (a sticky exclusion, kept when the folder moves): the binary
// property list of the string "com.apple.backupd".
constexpr const char* backupExclusion = "com.apple.metadata:com_apple_backup_excludeItem";
constexpr unsigned char backupdPlist[] = { 0x62, 0x70, 0x6c, 0x69, 0x73, 0x74, 0x30, 0x30, 0x5f, 0x10, 0x11, 0x63, 0x6f,
                                           0x6d, 0x2e, 0x61, 0x70, 0x70, 0x6c, 0x65, 0x2e, 0x62, 0x61, 0x63, 0x6b, 0x75,
                                           0x70, 0x64, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x01, 0x00, 0x00,
                                           0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                           0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x1c };

/** Whether the volume keeps extended attributes of its own: on FAT and exFAT macOS keeps them in
    "._" files beside the folder, which a Windows user of the drive would see. */
bool keepsAttributes (const juce::File& folder)
{
    return pathconf (folder.getFullPathName().toRawUTF8(), _PC_XATTR_SIZE_BITS) > 0;
}
#endif
} // namespace

void keepOut ([[maybe_unused]] const juce::File& folder)
{
#if JUCE_MAC
    // Not worth a run: a volume without the mark keeps none.
    if (keepsAttributes (folder))
        setxattr (folder.getFullPathName().toRawUTF8(), backupExclusion, backupdPlist, sizeof (backupdPlist), 0,
                  XATTR_NOFOLLOW);
#endif
}

void letIn ([[maybe_unused]] const juce::File& folder)
{
#if JUCE_MAC
    removexattr (folder.getFullPathName().toRawUTF8(), backupExclusion, XATTR_NOFOLLOW);
#endif
}

bool isKeptOutOfBackups ([[maybe_unused]] const juce::File& folder)
{
#if JUCE_MAC
    return getxattr (folder.getFullPathName().toRawUTF8(), backupExclusion, nullptr, 0, 0, XATTR_NOFOLLOW) > 0;
#else
    return false;
#endif
}
} // namespace incompleteFolder
