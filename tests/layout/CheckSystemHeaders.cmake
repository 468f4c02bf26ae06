# Fails when a source file under SOURCE_DIR/src outside src/platform includes one of the
# operating system's headers below: the calls they declare belong behind platform's functions.
# Usage: cmake -DSOURCE_DIR=<project> -P CheckSystemHeaders.cmake
cmake_minimum_required(VERSION 3.25)

set(forbidden "unistd|dlfcn|termios|sys/file|pwd|iconv|fcntl|sys/random|sys/stat|langinfo")

file(GLOB_RECURSE sources RELATIVE ${SOURCE_DIR}
     ${SOURCE_DIR}/src/*.c ${SOURCE_DIR}/src/*.cpp ${SOURCE_DIR}/src/*.h)
set(problems)
foreach(source IN LISTS sources)
    if(source MATCHES "^src/platform/")
        continue()
    endif()
    file(STRINGS ${SOURCE_DIR}/${source} lines REGEX "^[ \t]*#[ \t]*include[ \t]*<(${forbidden})\\.h>")
    foreach(line IN LISTS lines)
        string(REGEX MATCH "<([^>]+)>" ignored "${line}")
        list(APPEND problems "${source} includes <${CMAKE_MATCH_1}>: use platform's functions")
    endforeach()
endforeach()
if(problems)
    list(JOIN problems "\n" message)
    message(FATAL_ERROR "${message}")
endif()
