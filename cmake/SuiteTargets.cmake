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

# suite_program(name MAIN file LIBS lib...): built once its main() exists.
function(suite_program name)
    cmake_parse_arguments(ARG "" "MAIN" "LIBS" ${ARGN})
    # A glob, so that the configure step runs again when the file appears.
    file(GLOB main CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/${ARG_MAIN}")
    if(main)
        add_executable(${name} "${main}")
        target_link_libraries(${name} PRIVATE suite_options ${ARG_LIBS})
        set_target_properties(${name} PROPERTIES AUTOMOC ON)
        install(TARGETS ${name} RUNTIME DESTINATION bin)
    endif()
endfunction()
