# fan_use_cxx_library(TARGET): links TARGET with the C++ library that FAN_CXX_LIBRARY names and, for a static
# libc++, the fastest runtime that links, as bench/README.md tells why; says on one line which compiler and
# library it took and what would be faster. On Linux, "auto" takes libc++ where clang++ links it.

# Debian's packages of clang N's libc++, and of its compiler-rt and libunwind.
set(fan_libcxx_packages libc++-N-dev libc++abi-N-dev)
set(fan_llvm_runtime_packages libclang-rt-N-dev libunwind-N-dev)

# _fan_links(VAR OPTIONS OPTION... PACKAGES PACKAGE... [ALSO PACKAGE...]): whether clang++ links, with
# -stdlib=libc++ and the OPTIONs, a program that writes through libc++'s streams, at every configure, so that
# a folder whose packages went away falls back like a new one. Where not, VAR_WHY says why: for this machine,
# the PACKAGEs that dpkg finds missing, with the missing ALSO packages for one install; else the failed link.
function(_fan_links var)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "OPTIONS;PACKAGES;ALSO")
    try_compile(links SOURCE_FROM_CONTENT probe.cpp [[
        #include <iostream>
        #ifndef _LIBCPP_VERSION
        #error not libc++
        #endif
        int main() { std::cout << 1.5 << std::endl; }
    ]]
        COMPILE_DEFINITIONS -stdlib=libc++ LINK_OPTIONS -stdlib=libc++ ${arg_OPTIONS} NO_CACHE)
    set(${var} ${links} PARENT_SCOPE)
    string(JOIN " " why "the link with -stdlib=libc++" ${arg_OPTIONS})
    if(CMAKE_CXX_FLAGS)
        string(APPEND why " and CMAKE_CXX_FLAGS '${CMAKE_CXX_FLAGS}'")
    endif()
    set(${var}_WHY "${why} fails" PARENT_SCOPE)
    find_program(FAN_DPKG_QUERY dpkg-query NO_CACHE)
    if(links OR NOT FAN_DPKG_QUERY OR CMAKE_CROSSCOMPILING)
        return()
    endif()
    set(missing "")
    foreach(package IN LISTS arg_PACKAGES arg_ALSO)
        if(NOT missing AND package IN_LIST arg_ALSO)
            break()
        endif()
        execute_process(COMMAND "${FAN_DPKG_QUERY}" -W "-f=\${db:Status-Status}" ${package}
            OUTPUT_VARIABLE status ERROR_QUIET)
        if(NOT status STREQUAL "installed")
            string(APPEND missing " ${package}")
        endif()
    endforeach()
    if(missing)
        set(${var}_WHY "on Debian, install${missing}" PARENT_SCOPE)
    endif()
endfunction()

# _fan_say(TEXT): configure's line, the compiler and TEXT on the library, kept in the cache for bench/startup.sh.
function(_fan_say text)
    get_filename_component(name "${CMAKE_CXX_COMPILER}" NAME)
    set(line "${name} (${CMAKE_CXX_COMPILER_ID} ${CMAKE_CXX_COMPILER_VERSION}), C++ library: ${text}")
    message(STATUS "fan: ${line}")
    set(fan_library_line "${line}" CACHE INTERNAL "configure's line on the compiler and the C++ library")
endfunction()

function(fan_use_cxx_library target)
    set(choice "${FAN_CXX_LIBRARY}")
    if(NOT choice MATCHES "^(auto|libc\\+\\+|libstdc\\+\\+)$")
        message(FATAL_ERROR "FAN_CXX_LIBRARY is '${choice}': use auto, libc++ or libstdc++")
    endif()
    set(linkage shared)
    set(static "")
    if(FAN_STATIC)
        set(linkage static)
        set(static -static)
    endif()
    string(REGEX MATCH "Clang" clang "${CMAKE_CXX_COMPILER_ID}")
    string(REGEX MATCH "^[0-9]+" major "${CMAKE_CXX_COMPILER_VERSION}")
    list(TRANSFORM fan_libcxx_packages REPLACE "-N-" "-${major}-" OUTPUT_VARIABLE libcxx_packages)
    # The fastest link, static with LLVM's runtime, is tried from clang 17.
    set(runtime_packages "")
    if(FAN_STATIC AND major GREATER 16)
        list(TRANSFORM fan_llvm_runtime_packages REPLACE "-N-" "-${major}-" OUTPUT_VARIABLE runtime_packages)
    endif()

    # g++ has libstdc++ alone, and MSVC a library of its own. if() takes AND and OR left to right.
    if((choice STREQUAL "libc++" AND NOT clang) OR
        (choice STREQUAL "libstdc++" AND NOT clang AND NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU"))
        message(FATAL_ERROR " FAN_CXX_LIBRARY is ${choice}, which needs clang++ "
            "(-DCMAKE_CXX_COMPILER=clang++); ${CMAKE_CXX_COMPILER_ID} cannot take it")
    elseif(choice STREQUAL "libstdc++")
        if(clang)
            target_compile_options(${target} PRIVATE -stdlib=libstdc++)
            target_link_options(${target} PRIVATE -stdlib=libstdc++)
        endif()
        _fan_say("libstdc++ (${linkage})")
        return()
    elseif(NOT clang OR (choice STREQUAL "auto" AND NOT CMAKE_SYSTEM_NAME STREQUAL "Linux"))
        set(faster "")
        if(FAN_STATIC AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_SYSTEM_NAME STREQUAL "Linux"
            AND NOT CMAKE_CROSSCOMPILING)
            set(faster "on Debian, install clang libc++-dev libc++abi-dev")
            find_program(FAN_CLANG clang++ NO_CACHE)
            if(FAN_CLANG)
                set(faster "configure with -DCMAKE_CXX_COMPILER=clang++")
            endif()
            set(faster "; clang++ with libc++ starts faster: ${faster}")
        endif()
        _fan_say("the compiler's default (${linkage})${faster}")
        return()
    endif()

    _fan_links(links OPTIONS ${static} PACKAGES ${libcxx_packages} ALSO ${runtime_packages})
    if(NOT links AND choice STREQUAL "libc++")
        # The leading blank keeps CMake from folding the line.
        message(FATAL_ERROR " FAN_CXX_LIBRARY is libc++, but clang++ cannot build and link "
            "a ${linkage} program with it here: ${links_WHY}")
    elseif(NOT links)
        _fan_say("the compiler's default (${linkage}); libc++ does not link here, and starts faster: ${links_WHY}")
        return()
    endif()
    target_compile_options(${target} PRIVATE -stdlib=libc++)
    target_link_options(${target} PRIVATE -stdlib=libc++)
    if(NOT FAN_STATIC)
        _fan_say("libc++ (shared)")
        return()
    elseif(NOT runtime_packages)
        _fan_say("libc++ (static), gcc's runtime")
        return()
    endif()

    set(llvm -rtlib=compiler-rt -unwindlib=libunwind)
    _fan_links(links OPTIONS -static ${llvm} PACKAGES ${runtime_packages})
    if(links)
        target_link_options(${target} PRIVATE ${llvm})
        _fan_say("libc++ (static), compiler-rt and libunwind")
        return()
    endif()
    _fan_say("libc++ (static), gcc's runtime; compiler-rt and libunwind do not link here, and start faster: \
${links_WHY}")
endfunction()
