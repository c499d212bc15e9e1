# The programs' compiled resources: images drawn at build time by our own
# generator and each program's text table.
#
# suite_resources(<program> TEXTS <json>) makes the object library
# <program>_resources holding ":/images/<name>.png" for every image the
# generator's table gives <program>, and ":/texts/strings.json". Link it
# directly into the program's executable and its tests: it is an object
# library, so its resource registration cannot be dropped by the linker.

add_executable(suite_imagegen
    resources/imagegen/main.cpp
    resources/imagegen/ImageTable.cpp
    resources/imagegen/Painting.cpp
    resources/imagegen/Glyphs.cpp
    resources/imagegen/Strip.cpp
    resources/imagegen/CommonArt.cpp
    resources/imagegen/TavrelArt.cpp
    resources/imagegen/SondelArt.cpp
    resources/imagegen/PortiqArt.cpp)
target_link_libraries(suite_imagegen PRIVATE suite_options Qt6::Gui)
# A build tool: it runs during the build, so it carries no sanitizer (the
# leak checker would fail the build on what the font libraries keep).
set_target_properties(suite_imagegen PROPERTIES COMPILE_OPTIONS "" LINK_OPTIONS "")

function(suite_resources program)
    cmake_parse_arguments(ARG "" "TEXTS" "" ${ARGN})
    if(NOT ARG_TEXTS)
        message(FATAL_ERROR "suite_resources(${program}) needs TEXTS")
    endif()
    set(texts "${PROJECT_SOURCE_DIR}/${ARG_TEXTS}")
    set(out "${CMAKE_BINARY_DIR}/resources/${program}")
    set(qrc "${out}/${program}.qrc")
    set(stamp "${out}/images.stamp")
    set(source "${out}/qrc_${program}.cpp")
    add_custom_command(OUTPUT "${stamp}" "${qrc}"
        COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen
            $<TARGET_FILE:suite_imagegen> --program ${program} --texts "${texts}" --out "${out}"
        DEPENDS suite_imagegen "${texts}"
        COMMENT "Drawing ${program}'s images"
        VERBATIM)
    add_custom_command(OUTPUT "${source}"
        COMMAND Qt6::rcc --name ${program}_resources --output "${source}" "${qrc}"
        DEPENDS "${stamp}" "${qrc}" "${texts}" Qt6::rcc
        COMMENT "Compiling ${program}'s resources"
        VERBATIM)
    add_library(${program}_resources OBJECT "${source}")
    target_link_libraries(${program}_resources PRIVATE Qt6::Core)
endfunction()
