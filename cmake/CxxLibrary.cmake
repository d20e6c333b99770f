# fan_use_cxx_library(TARGET): links TARGET with the C++ library that
# FAN_CXX_LIBRARY names, and says on one line which one it took.
#
# Static libc++ starts up with much less work than static libstdc++, which
# builds its whole wide-character locale before main, so "auto" takes libc++
# where clang++ can build and link with it. A fresh Debian has clang's libc++
# runtime but not its development files; there "auto" falls back to
# libstdc++, while an explicit "libc++" stops configure.

function(fan_use_cxx_library target)
    set(choice "${FAN_CXX_LIBRARY}")
    if(NOT choice MATCHES "^(auto|libc\\+\\+|libstdc\\+\\+)$")
        message(FATAL_ERROR "FAN_CXX_LIBRARY is '${choice}': use auto, libc++ or libstdc++")
    endif()

    set(is_clang FALSE)
    if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
        set(is_clang TRUE)
    endif()
    set(linkage shared)
    if(FAN_STATIC)
        set(linkage static)
    elseif(FAN_STATIC_CXX_RUNTIME)
        set(linkage "static, C library shared")
    endif()
    string(REGEX MATCH "^[0-9]+" major "${CMAKE_CXX_COMPILER_VERSION}")
    set(packages libc++-${major}-dev libc++abi-${major}-dev)

    if(choice STREQUAL "libstdc++" OR (choice STREQUAL "auto" AND NOT is_clang))
        if(is_clang)
            target_compile_options(${target} PRIVATE -stdlib=libstdc++)
            target_link_options(${target} PRIVATE -stdlib=libstdc++)
        endif()
        message(STATUS "fan: C++ library: libstdc++ (${linkage})")
        return()
    endif()

    if(NOT is_clang)
        message(FATAL_ERROR "FAN_CXX_LIBRARY is libc++, which needs clang++ "
            "(-DCMAKE_CXX_COMPILER=clang++); ${CMAKE_CXX_COMPILER_ID} cannot link it here")
    endif()

    # Compiling and linking is the only proof: headers without the static
    # archives, or a linker script without its library, pass a file check.
    # It runs at every configure, so that a folder whose libc++ went away
    # falls back like a new one.
    set(link_options -stdlib=libc++)
    if(FAN_STATIC)
        list(APPEND link_options -static)
    elseif(FAN_STATIC_CXX_RUNTIME)
        list(APPEND link_options -static-libstdc++ -static-libgcc)
    endif()
    try_compile(links SOURCE_FROM_CONTENT probe.cpp [[
        #include <iostream>
        #ifndef _LIBCPP_VERSION
        #error not libc++
        #endif
        int main() { std::cout << 1.5 << std::endl; }
    ]]
        COMPILE_DEFINITIONS -stdlib=libc++
        LINK_OPTIONS ${link_options}
        OUTPUT_VARIABLE output
        NO_CACHE)

    if(links)
        target_compile_options(${target} PRIVATE -stdlib=libc++)
        target_link_options(${target} PRIVATE -stdlib=libc++)
        message(STATUS "fan: C++ library: libc++ (${linkage})")
        return()
    endif()

    # Naming packages helps only where they are missing; with them in place,
    # it is the flags given that break the link.
    set(missing "")
    find_program(FAN_DPKG_QUERY dpkg-query)
    mark_as_advanced(FAN_DPKG_QUERY)
    if(FAN_DPKG_QUERY)
        foreach(package IN LISTS packages)
            execute_process(COMMAND "${FAN_DPKG_QUERY}" -W "-f=\${db:Status-Status}" ${package}
                OUTPUT_VARIABLE status ERROR_QUIET)
            if(NOT status STREQUAL "installed")
                list(APPEND missing ${package})
            endif()
        endforeach()
    endif()
    if(missing)
        list(JOIN missing " " missing)
        set(reason "on Debian, install ${missing}")
    else()
        string(REGEX MATCH "[^\n]*(error|cannot find|undefined reference)[^\n]*" first "${output}")
        string(REGEX REPLACE "^[^\n]*/TryCompile-[^/]*/" "" first "${first}")
        string(STRIP "${first}" first)
        string(CONCAT reason "libc++'s packages are installed, but with the flags given "
            "(CMAKE_CXX_FLAGS '${CMAKE_CXX_FLAGS}') the ${linkage} link fails: ${first}")
    endif()

    if(choice STREQUAL "libc++")
        # The leading blank keeps CMake from folding the line.
        message(FATAL_ERROR " FAN_CXX_LIBRARY is libc++, but clang++ cannot build and link "
            "a ${linkage} program with it here: ${reason}")
    endif()
    message(STATUS "fan: C++ library: libstdc++ (${linkage}); libc++ does not link here, "
        "and starts faster: ${reason}")
endfunction()
