# A dependency fetched by its release tag must be the commit that tag named when it was chosen:
# a tag moved on the server (or a mirror serving another tree) stops the build here. Without a
# commit to compare with, the build names the commit it got, to be pinned.
function(solvarine_check_pinned name sourceDir tag expected)
    find_package(Git QUIET)
    if(NOT GIT_FOUND OR NOT EXISTS "${sourceDir}/.git")
        return() # a source tree the builder handed over (FETCHCONTENT_SOURCE_DIR_<NAME>): theirs
    endif()
    execute_process(COMMAND "${GIT_EXECUTABLE}" -C "${sourceDir}" rev-parse HEAD
                    OUTPUT_VARIABLE commit OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE failed)
    if(failed)
        message(FATAL_ERROR "${name} ${tag}: its commit cannot be read in ${sourceDir}")
    elseif(expected STREQUAL "")
        message(WARNING "${name} ${tag} is commit ${commit}: pin it in its _COMMIT cache variable")
    elseif(NOT commit STREQUAL expected)
        message(FATAL_ERROR "${name} ${tag} is commit ${commit}, not ${expected}, the one it was pinned to")
    endif()
endfunction()
