# Warnings and sanitizers for the suite's own targets.
add_library(suite_options INTERFACE)
target_compile_options(suite_options INTERFACE -Wall -Wextra)

if(SUITE_SANITIZER STREQUAL "address")
    set(_suite_sanitize_flags -fsanitize=address,undefined -fno-sanitize-recover=undefined
        -fno-omit-frame-pointer)
elseif(SUITE_SANITIZER STREQUAL "thread")
    set(_suite_sanitize_flags -fsanitize=thread -fno-omit-frame-pointer)
elseif(NOT SUITE_SANITIZER STREQUAL "")
    message(FATAL_ERROR "SUITE_SANITIZER must be empty, address or thread")
endif()

if(_suite_sanitize_flags)
    # Everything we compile and link carries the sanitizer, so that objects
    # from different targets agree on the runtime.
    add_compile_options(${_suite_sanitize_flags})
    add_link_options(${_suite_sanitize_flags})
endif()
