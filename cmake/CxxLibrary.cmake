# fan_use_cxx_library(TARGET): links TARGET with the C++ library that
# FAN_CXX_LIBRARY names, and says on one line which one it took.
#
# Static libc++ starts up with much less work than static libstdc++, which
# builds its whole wide-character locale before main, so "auto" takes libc++
# where clang++ can build and link with it. A fresh Debian has clang's libc++
# runtime but not its development files; there "auto" falls back to
# libstdc++, while an explicit "libc++" stops configure.

include(CheckCXXSourceCompiles)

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
    endif()
    string(REGEX MATCH "^[0-9]+" major "${CMAKE_CXX_COMPILER_VERSION}")
    set(packages "libc++-${major}-dev libc++abi-${major}-dev")

    if(choice STREQUAL "libstdc++" OR (choice STREQUAL "auto" AND NOT is_clang))
        if(is_clang)
            target_compile_options(${target} PRIVATE -stdlib=libstdc++)
            target_link_options(${target} PRIVATE -stdlib=libstdc++)
        endif()
        message(STATUS "fan: C++ library: libstdc++ (${linkage})")
        return()
    endif()

    # Compiling and linking is the only proof: headers without the static
    # archives, or a linker script without its library, pass a file check.
    set(result "FAN_LIBCXX_LINKS_${linkage}")
    set(CMAKE_REQUIRED_FLAGS -stdlib=libc++)
    set(CMAKE_REQUIRED_LINK_OPTIONS -stdlib=libc++)
    if(FAN_STATIC)
        list(APPEND CMAKE_REQUIRED_LINK_OPTIONS -static)
    endif()
    set(CMAKE_REQUIRED_QUIET ON)
    check_cxx_source_compiles([[
        #include <iostream>
        #ifndef _LIBCPP_VERSION
        #error not libc++
        #endif
        int main() { std::cout << 1.5 << std::endl; }
    ]] ${result})

    if(${result})
        target_compile_options(${target} PRIVATE -stdlib=libc++)
        target_link_options(${target} PRIVATE -stdlib=libc++)
        message(STATUS "fan: C++ library: libc++ (${linkage})")
        return()
    endif()
    # Not cached, so that configure looks again once the packages are in.
    unset(${result} CACHE)

    if(choice STREQUAL "libc++")
        if(is_clang)
            message(FATAL_ERROR "FAN_CXX_LIBRARY is libc++, but clang++ cannot build and link "
                "a ${linkage} program with it here. On Debian: apt-get install ${packages}")
        endif()
        message(FATAL_ERROR "FAN_CXX_LIBRARY is libc++, which needs clang++ "
            "(-DCMAKE_CXX_COMPILER=clang++); ${CMAKE_CXX_COMPILER_ID} cannot link it here")
    endif()
    message(STATUS "fan: C++ library: libstdc++ (${linkage}); libc++ does not link here, "
        "and starts faster: on Debian, install ${packages}")
endfunction()
