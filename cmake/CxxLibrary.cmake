# fan_use_cxx_library(TARGET): links TARGET with the C++ library that
# FAN_CXX_LIBRARY names and, for a static libc++, the runtime that
# FAN_RUNTIME names, and says on one line which it took.
#
# Static libc++ starts up with much less work than static libstdc++, which
# builds its whole wide-character locale before main, so "auto" takes libc++
# where clang++ can build and link with it. A fresh Debian has clang's libc++
# runtime but not its development files; there "auto" falls back to
# libstdc++, while an explicit "libc++" stops configure.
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

# _fan_first_error(VAR OUTPUT): the first line of a failed build's OUTPUT
# that says what failed, without the scratch folder's path.
function(_fan_first_error var output)
    string(REGEX MATCH "[^\n]*(error|cannot find|undefined reference)[^\n]*" first "${output}")
    string(REGEX REPLACE "^[^\n]*/TryCompile-[^/]*/" "" first "${first}")
    string(REGEX REPLACE "^\\([^)]*\\+0x[0-9a-f]+\\): " "" first "${first}")
    string(STRIP "${first}" first)
    set(${var} "${first}" PARENT_SCOPE)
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
    set(runtime "${FAN_RUNTIME}")
    if(NOT runtime MATCHES "^(auto|compiler-rt|libgcc)$")
        message(FATAL_ERROR "FAN_RUNTIME is '${runtime}': use auto, compiler-rt or libgcc")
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

    if(choice STREQUAL "libstdc++" OR (choice STREQUAL "auto" AND NOT is_clang))
        if(runtime STREQUAL "compiler-rt")
            message(FATAL_ERROR "FAN_RUNTIME is compiler-rt, which fan takes with a static "
                "libc++ alone; this build has libstdc++")
        endif()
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

    set(link_options -stdlib=libc++)
    if(FAN_STATIC)
        list(APPEND link_options -static)
    elseif(FAN_STATIC_CXX_RUNTIME)
        list(APPEND link_options -static-libstdc++ -static-libgcc)
    endif()
    _fan_links(links ${link_options})

    if(links)
        target_compile_options(${target} PRIVATE -stdlib=libc++)
        target_link_options(${target} PRIVATE -stdlib=libc++)
        _fan_use_runtime(${target} "${runtime}" "${major}" ${link_options})
        message(STATUS "fan: C++ library: libc++ (${linkage})${fan_runtime_said}")
        return()
    endif()

    if(runtime STREQUAL "compiler-rt")
        message(FATAL_ERROR " FAN_RUNTIME is compiler-rt, which fan takes with a static libc++ "
            "alone, and libc++ does not link here")
    endif()
    # Naming packages helps only where they are missing; with them in place,
    # it is the flags given that break the link.
    _fan_missing(missing libc++-${major}-dev libc++abi-${major}-dev)
    if(missing)
        set(reason "on Debian, install ${missing}")
    else()
        _fan_first_error(first "${links_OUTPUT}")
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

# _fan_use_runtime(TARGET CHOICE MAJOR OPTION...): for a libc++ link with
# the OPTIONs, links TARGET with compiler-rt and libunwind where the link is
# static, CHOICE (auto, compiler-rt, libgcc) allows it and they link, and
# sets fan_runtime_said in the caller to what the configure line adds.
function(_fan_use_runtime target choice major)
    if(NOT FAN_STATIC)
        if(choice STREQUAL "compiler-rt")
            message(FATAL_ERROR "FAN_RUNTIME is compiler-rt, which fan takes with a static "
                "libc++ alone; this build is not static (FAN_STATIC)")
        endif()
        set(fan_runtime_said "" PARENT_SCOPE)
        return()
    endif()
    if(choice STREQUAL "libgcc")
        set(fan_runtime_said ", gcc's runtime" PARENT_SCOPE)
        return()
    endif()
    set(llvm -rtlib=compiler-rt -unwindlib=libunwind)
    _fan_links(links ${ARGN} ${llvm})
    if(links)
        target_link_options(${target} PRIVATE ${llvm})
        set(fan_runtime_said ", compiler-rt and libunwind" PARENT_SCOPE)
        return()
    endif()
    _fan_missing(missing libclang-rt-${major}-dev libunwind-${major}-dev)
    if(missing)
        set(reason "on Debian, install ${missing}")
    else()
        _fan_first_error(first "${links_OUTPUT}")
        set(reason "the link fails: ${first}")
    endif()
    if(choice STREQUAL "compiler-rt")
        message(FATAL_ERROR " FAN_RUNTIME is compiler-rt, but clang++ cannot link a static "
            "libc++ program with compiler-rt and libunwind here: ${reason}")
    endif()
    set(fan_runtime_said ", gcc's runtime; compiler-rt and libunwind do not link here, and start faster: ${reason}"
        PARENT_SCOPE)
endfunction()
