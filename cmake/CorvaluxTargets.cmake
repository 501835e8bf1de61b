# corvalux_folder(<name> SOURCES <file>... [USES <folder>...] [LINKS <target>...])
#
# One folder of src/ as the archive corvalux_<name>. The shipped libraries are put together from these, and a
# folder's tests link it directly. USES names the folders below it, LINKS other libraries.
function(corvalux_folder name)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SOURCES;USES;LINKS")
    list(TRANSFORM arg_USES PREPEND corvalux_)
    add_library(corvalux_${name} STATIC ${arg_SOURCES})
    target_include_directories(corvalux_${name} PUBLIC ${PROJECT_SOURCE_DIR}/include ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(corvalux_${name} PUBLIC ${arg_USES} ${arg_LINKS})
endfunction()

# corvalux_shared_library(<target> <version script>)
#
# Exports what the script lists and nothing else. The library stays mapped after dlclose(): detached threads, and
# objects that it handed to the host, may still run its code.
function(corvalux_shared_library target exports)
    cmake_path(ABSOLUTE_PATH exports)
    set_target_properties(${target} PROPERTIES
        VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR} LINK_DEPENDS ${exports})
    target_link_options(${target} PRIVATE
        LINKER:--version-script=${exports} LINKER:--gc-sections LINKER:--as-needed LINKER:-z,nodelete,-z,relro,-z,now)
    # A sanitizer's runtime is linked into the executable.
    if(NOT CORVALUX_SANITIZE)
        target_link_options(${target} PRIVATE LINKER:--no-undefined)
    endif()
endfunction()

# corvalux_test(<name> [LABEL <label>] SOURCES <file>... [LINKS <target>...])
#
# The program <name>_test, linked with the folder of that name if there is one. Each of its tests runs in a
# process of its own and carries the CTest label, which is the name unless another is given.
function(corvalux_test name)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "LABEL" "SOURCES;LINKS")
    if(NOT arg_LABEL)
        set(arg_LABEL ${name})
    endif()
    add_executable(${name}_test ${arg_SOURCES})
    target_link_libraries(${name}_test PRIVATE ${arg_LINKS} $<TARGET_NAME_IF_EXISTS:corvalux_${name}> test_main)
    gtest_discover_tests(${name}_test
        DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES PROPERTIES LABELS ${arg_LABEL} TIMEOUT 120)
endfunction()
