# Warnings for our own sources (JUCE's module sources keep their own flags).
function(solvarine_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra)
endfunction()

# Each program carries its own copy of the settings, so a test build of the app can point at a
# test server while the shipped app keeps the real one.
function(solvarine_add_build_settings target base_url edition root_prefix sudo_program stall_seconds)
    # An optional last argument shortens how long a missing file is asked for (the window test).
    set(give_up_seconds ${SOLVARINE_GIVE_UP_SECONDS})
    if(ARGC GREATER 6)
        set(give_up_seconds ${ARGV6})
    endif()
    set(settings_target ${target}_BuildSettings)
    add_library(${settings_target} OBJECT ${PROJECT_SOURCE_DIR}/Source/BuildSettings.cpp)
    target_link_libraries(${settings_target} PRIVATE solVarineCore)
    if(edition STREQUAL "standard")
        set(premium 0)
    else()
        set(premium 1)
    endif()
    target_compile_definitions(${settings_target} PRIVATE
        SOLVARINE_BASE_URL_TEXT="${base_url}"
        SOLVARINE_PREMIUM_EDITION=${premium}
        SOLVARINE_SERVER_FOLDER_0_TEXT="${SOLVARINE_SERVER_FOLDER_0}"
        SOLVARINE_SERVER_FOLDER_1_TEXT="${SOLVARINE_SERVER_FOLDER_1}"
        SOLVARINE_SERVER_FOLDER_2_TEXT="${SOLVARINE_SERVER_FOLDER_2}"
        SOLVARINE_ROOT_PREFIX_TEXT="${root_prefix}"
        SOLVARINE_SUDO_PROGRAM_TEXT="${sudo_program}"
        SOLVARINE_STALL_SECONDS_VALUE=${stall_seconds}
        SOLVARINE_CONNECT_TIMEOUT_SECONDS_VALUE=${SOLVARINE_CONNECT_TIMEOUT_SECONDS}
        SOLVARINE_FILES_IN_FLIGHT_VALUE=${SOLVARINE_FILES_IN_FLIGHT}
        SOLVARINE_CONNECTIONS_AT_MOST_VALUE=${SOLVARINE_CONNECTIONS_AT_MOST}
        SOLVARINE_SEGMENT_MIB_VALUE=${SOLVARINE_SEGMENT_MIB}
        SOLVARINE_RETRY_FIRST_SECONDS_VALUE=${SOLVARINE_RETRY_FIRST_SECONDS}
        SOLVARINE_RETRY_CAP_SECONDS_VALUE=${SOLVARINE_RETRY_CAP_SECONDS}
        SOLVARINE_GIVE_UP_SECONDS_VALUE=${give_up_seconds}
        SOLVARINE_LIST_ATTEMPTS_VALUE=${SOLVARINE_LIST_ATTEMPTS})
    target_sources(${target} PRIVATE $<TARGET_OBJECTS:${settings_target}>)
endfunction()
