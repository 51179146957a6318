# The libraries of a bundle that runs on any Mac from the oldest one it supports: libcurl from the
# SDK (it uses the system's trust store: Homebrew's looks for a CA file under Homebrew's prefix),
# libarchive and utf8proc built here for the deployment target and linked statically. zlib and
# iconv come from the SDK as well: /usr/lib only.
include(FetchContent)

# Each release by its archive and the archive's SHA-256 (as the projects' release notes and
# independent packagers publish it): a release moved on the server, or a mirror serving another
# tree, stops the build. A new release is pinned with its hash.
set(SOLVARINE_LIBARCHIVE_URL "https://github.com/libarchive/libarchive/releases/download/v3.7.7/libarchive-3.7.7.tar.xz"
    CACHE STRING "The libarchive release built into a self-contained bundle")
set(SOLVARINE_LIBARCHIVE_SHA256 "879acd83c3399c7caaee73fe5f7418e06087ab2aaf40af3e99b9e29beb29faee"
    CACHE STRING "The SHA-256 of that libarchive release's archive")
set(SOLVARINE_UTF8PROC_URL "https://github.com/JuliaStrings/utf8proc/archive/refs/tags/v2.9.0.tar.gz"
    CACHE STRING "The utf8proc release built into a self-contained bundle")
set(SOLVARINE_UTF8PROC_SHA256 "18c1626e9fc5a2e192311e36b3010bfc698078f692888940f1fa150547abb0c1"
    CACHE STRING "The SHA-256 of that utf8proc release's archive")
set(SOLVARINE_XXHASH_URL "https://github.com/Cyan4973/xxHash/archive/refs/tags/v0.8.2.tar.gz"
    CACHE STRING "The xxHash release whose header a self-contained bundle uses")
set(SOLVARINE_XXHASH_SHA256 "baee0c6afd4f03165de7a4e67988d16f0f2b257b51d0e3cb91909302a26a79c4"
    CACHE STRING "The SHA-256 of that xxHash release's archive")

# libcurl: the system's. Its headers come from the SDK's /usr/include, its library from /usr/lib.
if(APPLE)
    # By name: the linker takes it from the SDK the compiler uses (CMake 4 leaves
    # CMAKE_OSX_SYSROOT empty unless it is set, so no path is assumed here).
    add_library(CURL::libcurl INTERFACE IMPORTED)
    set_target_properties(CURL::libcurl PROPERTIES INTERFACE_LINK_LIBRARIES curl)
else()
    find_package(CURL REQUIRED) # a trial of this configuration on Linux
endif()

# libarchive: the reader only (the program reads zip), no compressors but zlib's deflate, no
# crypto, no command-line tools, no tests. FETCHCONTENT_SOURCE_DIR_LIBARCHIVE names a source
# tree where there is no network.
set(BUILD_SHARED_LIBS OFF)
set(CMAKE_POLICY_VERSION_MINIMUM 3.5) # CMake 4 refuses projects that ask for older policies
foreach(option ENABLE_MBEDTLS ENABLE_NETTLE ENABLE_OPENSSL ENABLE_LIBB2 ENABLE_LZ4 ENABLE_LZO ENABLE_LZMA
               ENABLE_ZSTD ENABLE_BZip2 ENABLE_LIBXML2 ENABLE_EXPAT ENABLE_PCREPOSIX ENABLE_PCRE2POSIX
               ENABLE_LIBGCC ENABLE_CNG ENABLE_TAR ENABLE_TAR_SHARED ENABLE_CPIO ENABLE_CPIO_SHARED ENABLE_CAT
               ENABLE_CAT_SHARED ENABLE_UNZIP ENABLE_XATTR ENABLE_ACL ENABLE_TEST ENABLE_COVERAGE ENABLE_INSTALL
               ENABLE_WERROR)
    set(${option} OFF CACHE BOOL "" FORCE)
endforeach()
set(ENABLE_ZLIB ON CACHE BOOL "" FORCE)
find_package(ZLIB REQUIRED) # without it libarchive would build, and read no compressed entry
set(ENABLE_ICONV ON CACHE BOOL "" FORCE)
FetchContent_Declare(libarchive URL ${SOLVARINE_LIBARCHIVE_URL} URL_HASH SHA256=${SOLVARINE_LIBARCHIVE_SHA256}
                     DOWNLOAD_EXTRACT_TIMESTAMP TRUE)
FetchContent_MakeAvailable(libarchive)
add_library(LibArchive::LibArchive INTERFACE IMPORTED)
set_target_properties(LibArchive::LibArchive PROPERTIES
    INTERFACE_LINK_LIBRARIES archive_static
    INTERFACE_INCLUDE_DIRECTORIES "${libarchive_SOURCE_DIR}/libarchive"
    INTERFACE_COMPILE_DEFINITIONS LIBARCHIVE_STATIC)

# utf8proc: one C file, built here (its own CMake files ask for a CMake older than 3.5, which
# CMake 4 refuses): the sources only, from a folder that holds no CMakeLists.txt.
FetchContent_Declare(utf8proc URL ${SOLVARINE_UTF8PROC_URL} URL_HASH SHA256=${SOLVARINE_UTF8PROC_SHA256}
                     DOWNLOAD_EXTRACT_TIMESTAMP TRUE SOURCE_SUBDIR sources-only)
FetchContent_MakeAvailable(utf8proc)
add_library(solvarine_utf8proc STATIC "${utf8proc_SOURCE_DIR}/utf8proc.c")
target_include_directories(solvarine_utf8proc PUBLIC "${utf8proc_SOURCE_DIR}")
target_compile_definitions(solvarine_utf8proc PUBLIC UTF8PROC_STATIC)
set_target_properties(solvarine_utf8proc PROPERTIES POSITION_INDEPENDENT_CODE ON)
add_library(solvarine::utf8proc ALIAS solvarine_utf8proc)

# xxHash: its header alone (the program includes it with XXH_INLINE_ALL), from a folder that holds
# no CMakeLists.txt so that nothing of it is built.
FetchContent_Declare(xxhash URL ${SOLVARINE_XXHASH_URL} URL_HASH SHA256=${SOLVARINE_XXHASH_SHA256}
                     DOWNLOAD_EXTRACT_TIMESTAMP TRUE SOURCE_SUBDIR header-only)
FetchContent_MakeAvailable(xxhash)
add_library(solvarine::xxhash INTERFACE IMPORTED)
set_target_properties(solvarine::xxhash PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${xxhash_SOURCE_DIR}")
