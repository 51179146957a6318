# The libraries of a bundle that runs on any Mac from the oldest one it supports: libcurl from the
# SDK (it uses the system's trust store: Homebrew's looks for a CA file under Homebrew's prefix),
# libarchive and utf8proc built here for the deployment target and linked statically. zlib and
# iconv come from the SDK as well: /usr/lib only.
include(FetchContent)

set(SOLVARINE_LIBARCHIVE_TAG "v3.7.7" CACHE STRING "The libarchive release built into a self-contained bundle")
set(SOLVARINE_UTF8PROC_TAG "v2.9.0" CACHE STRING "The utf8proc release built into a self-contained bundle")
set(SOLVARINE_XXHASH_TAG "v0.8.2" CACHE STRING "The xxHash release whose header a self-contained bundle uses")
# The commits those tags must be (empty: not pinned yet; the build names the commit it got).
set(SOLVARINE_LIBARCHIVE_COMMIT "" CACHE STRING "The commit the libarchive tag must be")
set(SOLVARINE_UTF8PROC_COMMIT "" CACHE STRING "The commit the utf8proc tag must be")
set(SOLVARINE_XXHASH_COMMIT "" CACHE STRING "The commit the xxHash tag must be")
include(cmake/PinnedFetch.cmake)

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
FetchContent_Declare(libarchive GIT_REPOSITORY https://github.com/libarchive/libarchive.git
                     GIT_TAG ${SOLVARINE_LIBARCHIVE_TAG} GIT_SHALLOW TRUE)
FetchContent_MakeAvailable(libarchive)
solvarine_check_pinned(libarchive "${libarchive_SOURCE_DIR}" ${SOLVARINE_LIBARCHIVE_TAG} "${SOLVARINE_LIBARCHIVE_COMMIT}")
add_library(LibArchive::LibArchive INTERFACE IMPORTED)
set_target_properties(LibArchive::LibArchive PROPERTIES
    INTERFACE_LINK_LIBRARIES archive_static
    INTERFACE_INCLUDE_DIRECTORIES "${libarchive_SOURCE_DIR}/libarchive"
    INTERFACE_COMPILE_DEFINITIONS LIBARCHIVE_STATIC)

# utf8proc: one C file, built here (its own CMake files ask for a CMake older than 3.5, which
# CMake 4 refuses): the sources only, from a folder that holds no CMakeLists.txt.
FetchContent_Declare(utf8proc GIT_REPOSITORY https://github.com/JuliaStrings/utf8proc.git
                     GIT_TAG ${SOLVARINE_UTF8PROC_TAG} GIT_SHALLOW TRUE SOURCE_SUBDIR sources-only)
FetchContent_MakeAvailable(utf8proc)
solvarine_check_pinned(utf8proc "${utf8proc_SOURCE_DIR}" ${SOLVARINE_UTF8PROC_TAG} "${SOLVARINE_UTF8PROC_COMMIT}")
add_library(solvarine_utf8proc STATIC "${utf8proc_SOURCE_DIR}/utf8proc.c")
target_include_directories(solvarine_utf8proc PUBLIC "${utf8proc_SOURCE_DIR}")
target_compile_definitions(solvarine_utf8proc PUBLIC UTF8PROC_STATIC)
set_target_properties(solvarine_utf8proc PROPERTIES POSITION_INDEPENDENT_CODE ON)
add_library(solvarine::utf8proc ALIAS solvarine_utf8proc)

# xxHash: its header alone (the program includes it with XXH_INLINE_ALL), from a folder that holds
# no CMakeLists.txt so that nothing of it is built.
FetchContent_Declare(xxhash GIT_REPOSITORY https://github.com/Cyan4973/xxHash.git
                     GIT_TAG ${SOLVARINE_XXHASH_TAG} GIT_SHALLOW TRUE SOURCE_SUBDIR header-only)
FetchContent_MakeAvailable(xxhash)
solvarine_check_pinned(xxHash "${xxhash_SOURCE_DIR}" ${SOLVARINE_XXHASH_TAG} "${SOLVARINE_XXHASH_COMMIT}")
add_library(solvarine::xxhash INTERFACE IMPORTED)
set_target_properties(solvarine::xxhash PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${xxhash_SOURCE_DIR}")
