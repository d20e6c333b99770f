# fan_use_cxx_library(TARGET): links TARGET with the C++ library that
# FAN_CXX_LIBRARY names and, for a static libc++, the fastest runtime that
# links, and says on one line which it took and why not the faster one.
#
# The whole run of fan is start-up. Static libc++ starts up with much less
# work than static libstdc++, which builds its whole wide-character locale
# before main, so "auto" takes libc++ where clang++ can build and link with
# it. A fresh Debian has clang's libc++ runtime but not its development
# files; there "auto" falls back to libstdc++, while an explicit "libc++"
# stops configure.
#
# Under a static link, gcc's runtime costs start-up too: since GCC 14 its
# crtbeginT registers every frame of the program before main. compiler-rt's
# start files and LLVM's libunwind do not, so a static libc++ takes them
# where they link (not on bookworm, whose compiler-rt lacks the long-double
# helpers libc++ needs), and gcc's runtime otherwise.

# _fan_missing(VAR PACKAGE...): the PACKAGEs that dpkg does not find
# installed, joined by blanks, or nothing where there is no dpkg.
function(_fan_missing var)
    set(missing "")
    find_program(FAN_DPKG_QUERY dpkg-query)
    mark_as_advanced(FAN_DPKG_QUERY)
    if(FAN_DPKG_QUERY)
        foreach(package IN LISTS ARGN)
            execute_process(COMMAND "${FAN_DPKG_QUERY}" -W "-f=\${db:Status-Status}" ${package}
                OUTPUT_VARIABLE status ERROR_QUIET)
            if(NOT status STREQUAL "installed")
                list(APPEND missing ${package})
            endif()
        endforeach()
    endif()
    list(JOIN missing " " missing)
    set(${var} "${missing}" PARENT_SCOPE)
endfunction()

# _fan_why_not(VAR OUTPUT FAILS PACKAGE...): why a link failed: the PACKAGEs
# to install where some are missing; with them in place, FAILS and the first
# line of the build's OUTPUT that says what failed, without the scratch
# folder's path.
function(_fan_why_not var output fails)
    _fan_missing(missing ${ARGN})
    if(missing)
        set(${var} "on Debian, install ${missing}" PARENT_SCOPE)
        return()
    endif()
    string(REGEX MATCH "[^\n]*(error|cannot find|undefined reference)[^\n]*" first "${output}")
    string(REGEX REPLACE "^[^\n]*/TryCompile-[^/]*/" "" first "${first}")
    string(REGEX REPLACE "^\\([^)]*\\+0x[0-9a-f]+\\): " "" first "${first}")
    string(STRIP "${first}" first)
    set(${var} "${fails}: ${first}" PARENT_SCOPE)
endfunction()

# _fan_links(VAR OPTION...): whether clang++ compiles and links a program
# that writes through libc++'s streams with the OPTIONs; the build's output
# goes to VAR_OUTPUT. Compiling and linking is the only proof: headers
# without the static archives, or a linker script without its library, pass
# a file check. It runs at every configure, so that a folder whose packages
# went away falls back like a new one.
function(_fan_links var)
    try_compile(links SOURCE_FROM_CONTENT probe.cpp [[
        #include <iostream>
        #ifndef _LIBCPP_VERSION
        #error not libc++
        #endif
        int main() { std::cout << 1.5 << std::endl; }
    ]]
        COMPILE_DEFINITIONS -stdlib=libc++
        LINK_OPTIONS ${ARGN}
        OUTPUT_VARIABLE output
        NO_CACHE)
    set(${var} ${links} PARENT_SCOPE)
    set(${var}_OUTPUT "${output}" PARENT_SCOPE)
endfunction()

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
    set(link_options -stdlib=libc++)
    if(FAN_STATIC)
        set(linkage static)
        list(APPEND link_options -static)
    endif()
    string(REGEX MATCH "^[0-9]+" major "${CMAKE_CXX_COMPILER_VERSION}")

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

    _fan_links(links ${link_options})
    if(NOT links)
        # With libc++'s packages in place, it is the flags given that break the link.
        _fan_why_not(reason "${links_OUTPUT}" "libc++'s packages are installed, but with the flags given \
(CMAKE_CXX_FLAGS '${CMAKE_CXX_FLAGS}') the ${linkage} link fails" libc++-${major}-dev libc++abi-${major}-dev)
        if(choice STREQUAL "libc++")
            # The leading blank keeps CMake from folding the line.
            message(FATAL_ERROR " FAN_CXX_LIBRARY is libc++, but clang++ cannot build and link "
                "a ${linkage} program with it here: ${reason}")
        endif()
        message(STATUS "fan: C++ library: libstdc++ (${linkage}); libc++ does not link here, "
            "and starts faster: ${reason}")
        return()
    endif()
    target_compile_options(${target} PRIVATE -stdlib=libc++)
    target_link_options(${target} PRIVATE -stdlib=libc++)
    if(NOT FAN_STATIC)
        message(STATUS "fan: C++ library: libc++ (shared)")
        return()
    endif()

    set(llvm -rtlib=compiler-rt -unwindlib=libunwind)
    _fan_links(links ${link_options} ${llvm})
    if(links)
        target_link_options(${target} PRIVATE ${llvm})
        message(STATUS "fan: C++ library: libc++ (static), compiler-rt and libunwind")
        return()
    endif()
    _fan_why_not(reason "${links_OUTPUT}" "the link fails" libclang-rt-${major}-dev libunwind-${major}-dev)
    message(STATUS "fan: C++ library: libc++ (static), gcc's runtime; compiler-rt and libunwind "
        "do not link here, and start faster: ${reason}")
endfunction()
