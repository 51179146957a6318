#include "CreatedFiles.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace createdFiles
{
int open (const juce::File& file, int flags)
{
    return ::open (file.getFullPathName().toRawUTF8(), flags | O_NOFOLLOW | O_CLOEXEC, 0644);
}

std::FILE* openStream (const juce::File& file, const char* mode)
{
    int flags = 0;
    if (std::strcmp (mode, "wb") == 0)
        flags = O_WRONLY | O_CREAT | O_TRUNC;
    else if (std::strcmp (mode, "ab") == 0)
        flags = O_WRONLY | O_CREAT | O_APPEND;
    else if (std::strcmp (mode, "r+b") == 0)
        flags = O_RDWR | O_CREAT;
    else
    {
        errno = EINVAL;
        return nullptr;
    }
    const int fd = open (file, flags);
    if (fd < 0)
        return nullptr;
    auto* stream = ::fdopen (fd, mode);
    if (stream == nullptr)
    {
        const int error = errno;
        ::close (fd);
        errno = error;
    }
    return stream;
}

int openNew (const juce::File& file)
{
    const auto path = file.getFullPathName().toRawUTF8();
    if (::unlink (path) != 0 && errno != ENOENT)
        return -1;
    return ::open (path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
}

bool isOwnFolder (const juce::File& folder)
{
    struct stat info;
    return ::lstat (folder.getFullPathName().toRawUTF8(), &info) == 0 && S_ISDIR (info.st_mode) &&
           info.st_uid == ::geteuid();
}
} // namespace createdFiles

bool isInsideWithoutLinks (const juce::File& folder, const juce::File& path)
{
    if (path != folder && ! path.isAChildOf (folder))
        return false;
    for (auto f = path; f != folder; f = f.getParentDirectory())
        if (f.isSymbolicLink())
            return false;
    return ! folder.isSymbolicLink();
}
