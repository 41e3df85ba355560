# The sanitizer build (-DTAVRINVPN_SANITIZE=ON): every program of the project,
# from the client and the helper to the tests and the benchmarks, built with
# AddressSanitizer (leak checks included) and UndefinedBehaviorSanitizer.
# Every report is fatal and goes to a file in sanitizer-reports/ of the build
# folder, whichever process makes it (scripts/run-tests fails on any).
set(TAVRINVPN_SANITIZER_REPORTS ${CMAKE_BINARY_DIR}/sanitizer-reports)
set(sanitizers -fsanitize=address,undefined)
# -O1: most of -O2's speed at run time, in less build time; frame pointers
# keep the stacks of the reports whole through the project's own code.
add_compile_options(${sanitizers} -fno-sanitize-recover=undefined -fno-omit-frame-pointer -O1)
add_link_options(${sanitizers})

# Programs of other users write their reports here too (the helper's tests run
# the client as a desktop user): writable by all.
file(MAKE_DIRECTORY ${TAVRINVPN_SANITIZER_REPORTS})
file(CHMOD ${TAVRINVPN_SANITIZER_REPORTS} DIRECTORY_PERMISSIONS
     OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_WRITE GROUP_EXECUTE
     WORLD_READ WORLD_WRITE WORLD_EXECUTE)

# The runtimes' options are built into each executable (runtimeoptions.cpp):
# given once the whole tree is known, to every executable target in it.
function(tavrinvpn_sanitize_executables directory)
    get_property(targets DIRECTORY ${directory} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
        get_target_property(type ${target} TYPE)
        if(type STREQUAL "EXECUTABLE")
            target_sources(${target} PRIVATE ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/runtimeoptions.cpp)
            target_compile_definitions(${target} PRIVATE
                TAVRINVPN_SANITIZER_REPORTS="${TAVRINVPN_SANITIZER_REPORTS}"
                TAVRINVPN_SANITIZER_SUPPRESSIONS="${CMAKE_CURRENT_FUNCTION_LIST_DIR}/lsan.supp")
        endif()
    endforeach()
    get_property(subdirectories DIRECTORY ${directory} PROPERTY SUBDIRECTORIES)
    foreach(subdirectory IN LISTS subdirectories)
        tavrinvpn_sanitize_executables(${subdirectory})
    endforeach()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL tavrinvpn_sanitize_executables ${CMAKE_SOURCE_DIR})
