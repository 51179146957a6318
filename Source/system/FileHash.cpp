/*
 * Identifies files in two ways: cheaply, by a stamp from the file system's metadata, and
 * thoroughly, by a 64-bit hash of their bytes. The hash is fed in pieces through one streaming
 * state, which hashOfFile fills from a read loop, and is written as fixed-width hex text that
 * reads back to the same number. Links are refused on both ways, so a stamp and a hash describe
 * the file at that name itself.
 */
#include "FileHash.h"

#define XXH_INLINE_ALL
#include <xxhash.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

namespace
{
/** The one platform difference: where stat keeps the modification time's nanoseconds. */
juce::int64 modificationNs (const struct stat& s)
{
#if defined(__APPLE__)
    return (juce::int64)s.st_mtimespec.tv_sec * 1000000000 + s.st_mtimespec.tv_nsec;
#else
    return (juce::int64)s.st_mtim.tv_sec * 1000000000 + s.st_mtim.tv_nsec;
#endif
}
} // namespace

ContentHash::ContentHash() : state (XXH3_createState()) { XXH3_64bits_reset (static_cast<XXH3_state_t*> (state)); }

ContentHash::~ContentHash() { XXH3_freeState (static_cast<XXH3_state_t*> (state)); }

void ContentHash::add (const void* data, size_t size)
{
    XXH3_64bits_update (static_cast<XXH3_state_t*> (state), data, size);
}

// Taking the digest leaves the state as it was, so more bytes can be added afterwards.
std::uint64_t ContentHash::value() const { return XXH3_64bits_digest (static_cast<XXH3_state_t*> (state)); }

FileStamp stampOf (const char* path)
{
    struct stat s;
    // lstat looks at a link itself, which then fails the regular-file test.
    if (::lstat (path, &s) != 0 || ! S_ISREG (s.st_mode))
        return {};
    return { true, (juce::int64)s.st_size, modificationNs (s), (std::uint64_t)s.st_ino };
}

FileStamp stampOf (const juce::File& file) { return stampOf (file.getFullPathName().toRawUTF8()); }

FileStamp stampIn (int folder, const char* name)
{
    struct stat s;
    // A negative folder is refused first: it may come from a failed open, and AT_FDCWD is negative
    // too and would look the name up in the working directory.
    if (folder < 0 || ::fstatat (folder, name, &s, AT_SYMLINK_NOFOLLOW) != 0 || ! S_ISREG (s.st_mode))
        return {};
    return { true, (juce::int64)s.st_size, modificationNs (s), (std::uint64_t)s.st_ino };
}

std::optional<std::uint64_t> hashOfFile (const juce::File& file, const std::atomic<bool>* stop,
                                         std::atomic<juce::int64>* bytesRead)
{
    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return std::nullopt;
#if defined(POSIX_FADV_SEQUENTIAL)
    ::posix_fadvise (fd, 0, 0, POSIX_FADV_SEQUENTIAL);
#endif
    // A buffer no larger than the file: most of the library's files are small, and hashing one
    // should not cost clearing (or mapping) a megabyte.
    struct stat s;
    const auto size = ::fstat (fd, &s) == 0 ? (juce::int64)s.st_size : (juce::int64) (1 << 20);
    // A file of 100 bytes gets 4096, one of 10,000 gets 10,001, and larger ones stop at 1 MiB, as
    // does a file whose size cannot be told.
    const auto bufferSize = (size_t)juce::jlimit ((juce::int64)4096, (juce::int64) (1 << 20), size + 1);
    std::unique_ptr<char[]> buffer (new char[bufferSize]); // not cleared: read fills what is used
    ContentHash hash;
    bool ok = true;
    for (;;)
    {
        // Looked at before each read, so a stop takes effect after at most one buffer; what was
        // hashed by then is dropped.
        if (stop != nullptr && stop->load (std::memory_order_relaxed))
        {
            ok = false;
            break;
        }
        const auto n = ::read (fd, buffer.get(), bufferSize);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            ok = false;
        if (n <= 0)
            break;
        hash.add (buffer.get(), (size_t)n);
        // Added to and never reset here, so one counter can run over several files.
        if (bytesRead != nullptr)
            bytesRead->fetch_add (n, std::memory_order_relaxed);
    }
    ::close (fd);
    // An empty file is no failure: it gives the hash of no bytes.
    return ok ? std::optional<std::uint64_t> (hash.value()) : std::nullopt;
}

juce::String hashText (std::uint64_t hash)
{
    return juce::String::toHexString ((juce::int64)hash).paddedLeft ('0', 16);
}

// Takes just what hashText writes: exactly 16 digits, lower case. "00000000000000ff" gives 255,
// while "ff" and upper-case digits give nothing. A seventeenth digit is refused before it could
// push the top bits out.
std::optional<std::uint64_t> hashFromText (const juce::String& text)
{
    std::uint64_t value = 0;
    int digits = 0;
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p, ++digits)
    {
        const auto c = *p;
        const int digit = c >= '0' && c <= '9' ? (int)(c - '0') : c >= 'a' && c <= 'f' ? (int)(c - 'a') + 10 : -1;
        if (digit < 0 || digits >= 16)
            return std::nullopt;
        value = value * 16 + (std::uint64_t)digit;
    }
    return digits == 16 ? std::optional<std::uint64_t> (value) : std::nullopt;
}
