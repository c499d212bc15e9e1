# suite_library(name DIRS dir... [DEPS lib...] [PRIVATE_DEPS lib...])
# Collects the .cpp/.c files of the given folders (not their subfolders) into
# one static library. Includes are written from the repository root
# ("Tavrel/Device/TQ500/alog.h"). A folder set without sources yet gives an
# interface library with the same name and dependencies.
function(suite_library name)
    cmake_parse_arguments(ARG "" "" "DIRS;DEPS;PRIVATE_DEPS" ${ARGN})
    set(sources)
    foreach(dir IN LISTS ARG_DIRS)
        file(GLOB found CONFIGURE_DEPENDS
            "${PROJECT_SOURCE_DIR}/${dir}/*.cpp" "${PROJECT_SOURCE_DIR}/${dir}/*.c")
        # A program's main() is not part of its library.
        list(FILTER found EXCLUDE REGEX "/main\\.cpp$")
        list(APPEND sources ${found})
    endforeach()
    if(sources)
        add_library(${name} STATIC ${sources})
        target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}")
        target_link_libraries(${name} PUBLIC ${ARG_DEPS} Threads::Threads
            PRIVATE suite_options ${ARG_PRIVATE_DEPS})
        set_target_properties(${name} PROPERTIES AUTOMOC ON)
    else()
        add_library(${name} INTERFACE)
        target_include_directories(${name} INTERFACE "${PROJECT_SOURCE_DIR}")
        target_link_libraries(${name} INTERFACE ${ARG_DEPS} Threads::Threads)
    endif()
endfunction()

# suite_program(name MAIN file LIBS lib... EXECUTABLE file FOLDER dir
#               [RESOURCES dir] [VERSION v] [COPYRIGHT text])
# One row of the program table: a thin main() over the program's libraries,
# built as FOLDER/EXECUTABLE in the build tree and installed to the same
# place under the prefix, so that the build tree has the install layout.
# The program's name, version (default SUITE_VERSION) and copyright (default
# SUITE_COPYRIGHT) and its resource folder (relative to the executable's
# folder) go into the generated "suite_programs.h" (suite_program_table).
# The program's compiled resources (<name in lower case>_resources) are
# linked in when that target exists.
function(suite_program name)
    cmake_parse_arguments(ARG "" "MAIN;EXECUTABLE;FOLDER;RESOURCES;VERSION;COPYRIGHT" "LIBS"
        ${ARGN})
    if(NOT ARG_VERSION)
        set(ARG_VERSION "${SUITE_VERSION}")
    endif()
    if(NOT ARG_COPYRIGHT)
        set(ARG_COPYRIGHT "${SUITE_COPYRIGHT}")
    endif()
    string(TOLOWER "${name}" lower)
    add_executable(${name} "${PROJECT_SOURCE_DIR}/${ARG_MAIN}")
    target_link_libraries(${name} PRIVATE suite_options suite_program_info ${ARG_LIBS}
        "$<TARGET_NAME_IF_EXISTS:${lower}_resources>")
    set_target_properties(${name} PROPERTIES
        AUTOMOC ON
        OUTPUT_NAME "${ARG_EXECUTABLE}"
        RUNTIME_OUTPUT_DIRECTORY "${PROJECT_BINARY_DIR}/${ARG_FOLDER}")
    # Only what the program itself calls: Qt Gui names OpenGL among its own
    # dependencies, which Portiq does not use.
    target_link_options(${name} PRIVATE "LINKER:--as-needed")
    install(TARGETS ${name} RUNTIME DESTINATION "${ARG_FOLDER}")
    set_property(GLOBAL APPEND PROPERTY SUITE_PROGRAM_ROWS
        "${name}|${ARG_VERSION}|${ARG_COPYRIGHT}|${ARG_RESOURCES}")
endfunction()

# suite_program_table(): writes "suite_programs.h" with one
# platform::ProgramInfo per suite_program() row (suite_programs::k<name>).
function(suite_program_table)
    get_property(rows GLOBAL PROPERTY SUITE_PROGRAM_ROWS)
    set(entries "")
    foreach(row IN LISTS rows)
        string(REPLACE "|" ";" fields "${row}")
        list(GET fields 0 name)
        list(GET fields 1 version)
        list(GET fields 2 copyright)
        list(LENGTH fields count)
        set(resources "")
        if(count GREATER 3)
            list(GET fields 3 resources)
        endif()
        string(APPEND entries
            "inline const platform::ProgramInfo k${name}{\"${name}\", \"${version}\",\n"
            "                                          \"${copyright}\", \"${resources}\"};\n")
    endforeach()
    file(CONFIGURE OUTPUT "${PROJECT_BINARY_DIR}/generated/suite_programs.h" CONTENT
"#pragma once

// The programs' information, written by the build from the program table
// (suite_program in CMakeLists.txt).

#include \"Platform/app/program_info.h\"

namespace suite_programs {

${entries}
} // namespace suite_programs
")
endfunction()
