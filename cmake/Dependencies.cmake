# Finds what the program builds on, the portable way first (CMake's find modules and JUCE's own
# package), with pkg-config as the fallback. Debian's packages and Homebrew's both work.

# A bundle a user can open links nothing outside the system: the SDK's libcurl (which trusts the
# system's certificates), libarchive and utf8proc built here and linked statically.
# On by default on macOS; on Linux only to try the configuration (with the system's curl).
option(SOLVARINE_SELF_CONTAINED "Link only the system's libraries (the SDK's curl; libarchive and utf8proc built statically)" ${APPLE})

if(APPLE AND NOT SOLVARINE_SELF_CONTAINED)
    # Homebrew keeps libarchive and curl "keg-only", outside the default search paths.
    foreach(prefix /opt/homebrew /usr/local)
        foreach(keg libarchive curl utf8proc)
            if(EXISTS ${prefix}/opt/${keg})
                list(APPEND CMAKE_PREFIX_PATH ${prefix}/opt/${keg})
            endif()
        endforeach()
    endforeach()
endif()

# JUCE: a source tree named by SOLVARINE_JUCE_DIR (the pinned JUCE 8 release unpacked by
# scripts/unpack-juce8.sh, to check the code against JUCE 8 on Linux); else, on Linux, the
# installed package (Debian's juce-modules-source, 7.0.5); else, on macOS, the pinned JUCE 8
# release fetched (the current SDKs build JUCE 8.0.2 or later only).
set(SOLVARINE_JUCE_DIR "" CACHE PATH "A JUCE source tree to build against (empty: the installed or the pinned one)")
set(SOLVARINE_JUCE_TAG "8.0.12" CACHE STRING "The JUCE release fetched when none is installed")
set(SOLVARINE_JUCE_COMMIT "29396c22c93392d6738e021b83196283d6e4d850" CACHE STRING "The commit that JUCE tag must be")
include(cmake/PinnedFetch.cmake)
if(SOLVARINE_JUCE_DIR)
    add_subdirectory("${SOLVARINE_JUCE_DIR}" JUCE EXCLUDE_FROM_ALL)
else()
    if(NOT APPLE)
        find_package(JUCE 7.0.5 CONFIG QUIET)
    endif()
    if(NOT JUCE_FOUND)
        message(STATUS "Fetching JUCE ${SOLVARINE_JUCE_TAG}")
        include(FetchContent)
        FetchContent_Declare(JUCE GIT_REPOSITORY https://github.com/juce-framework/JUCE.git
                             GIT_TAG ${SOLVARINE_JUCE_TAG} GIT_SHALLOW TRUE)
        FetchContent_MakeAvailable(JUCE)
        solvarine_check_pinned(JUCE "${juce_SOURCE_DIR}" ${SOLVARINE_JUCE_TAG} "${SOLVARINE_JUCE_COMMIT}")
    endif()
endif()

find_package(PkgConfig QUIET)

if(SOLVARINE_SELF_CONTAINED)
    include(cmake/SelfContained.cmake)
else()
    find_package(CURL QUIET)
    if(NOT TARGET CURL::libcurl)
        pkg_check_modules(CURL_PC REQUIRED IMPORTED_TARGET libcurl)
        add_library(CURL::libcurl ALIAS PkgConfig::CURL_PC)
    endif()

    find_package(LibArchive QUIET)
    if(NOT TARGET LibArchive::LibArchive)
        pkg_check_modules(LIBARCHIVE_PC REQUIRED IMPORTED_TARGET libarchive)
        add_library(LibArchive::LibArchive ALIAS PkgConfig::LIBARCHIVE_PC)
    endif()

    # utf8proc has no find module of CMake's: pkg-config, else the library and header by name.
    if(PkgConfig_FOUND)
        pkg_check_modules(UTF8PROC_PC QUIET IMPORTED_TARGET libutf8proc)
    endif()
    if(TARGET PkgConfig::UTF8PROC_PC)
        add_library(solvarine::utf8proc ALIAS PkgConfig::UTF8PROC_PC)
    else()
        find_path(UTF8PROC_INCLUDE_DIR utf8proc.h REQUIRED)
        find_library(UTF8PROC_LIBRARY NAMES utf8proc REQUIRED)
        add_library(solvarine::utf8proc UNKNOWN IMPORTED)
        set_target_properties(solvarine::utf8proc PROPERTIES IMPORTED_LOCATION ${UTF8PROC_LIBRARY}
                                                             INTERFACE_INCLUDE_DIRECTORIES ${UTF8PROC_INCLUDE_DIR})
    endif()
endif()

# xxHash, for the library's manifest: its header alone (XXH_INLINE_ALL), nothing to link.
if(NOT TARGET solvarine::xxhash)
    find_path(XXHASH_INCLUDE_DIR xxhash.h REQUIRED)
    add_library(solvarine::xxhash INTERFACE IMPORTED)
    set_target_properties(solvarine::xxhash PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${XXHASH_INCLUDE_DIR})
endif()

# JUCE's own system libraries, on Linux only (macOS gives JUCE its frameworks).
add_library(solvarine_juce_system_libs INTERFACE)
if(UNIX AND NOT APPLE)
    pkg_check_modules(JUCE_SYSTEM_LIBS REQUIRED IMPORTED_TARGET libpng libjpeg zlib freetype2 fontconfig)
    target_link_libraries(solvarine_juce_system_libs INTERFACE PkgConfig::JUCE_SYSTEM_LIBS)
endif()

# What the program itself asks of the system beyond JUCE: logind's idle inhibitor (over sd-bus) on
# Linux, the power assertions of IOKit on macOS (system/KeepAwake), the system's proxy settings
# (CFNetwork, net/SystemProxy).
add_library(solvarine_platform_libs INTERFACE)
if(APPLE)
    target_link_libraries(solvarine_platform_libs INTERFACE "-framework IOKit" "-framework Foundation"
                                                            "-framework CoreFoundation" "-framework CFNetwork")
elseif(UNIX)
    pkg_check_modules(LIBSYSTEMD REQUIRED IMPORTED_TARGET libsystemd)
    target_link_libraries(solvarine_platform_libs INTERFACE PkgConfig::LIBSYSTEMD)
endif()
