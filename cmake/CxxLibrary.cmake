# fan_use_cxx_library(TARGET): links TARGET with the C++ library that FAN_CXX_LIBRARY names: the compiler's own
# (default), libc++, libstdc++, or, for the release, the one that starts fastest (fastest, bench/README.md tells
# why). It keeps its choice in the cache entries that _fan_keep sets, which CI and bench/startup.sh read, and says
# it on one line. Only fastest looks at what is installed.

# The command that builds the release, as README.md gives it, for the advice.
set(fan_release_command "cmake --workflow --preset release --fresh")
# Debian's packages of clang N's libc++, and of its compiler-rt and libunwind.
set(fan_libcxx_packages libc++-N-dev libc++abi-N-dev)
set(fan_llvm_runtime_packages libclang-rt-N-dev libunwind-N-dev)

# _fan_links(VAR OPTION...): whether clang++ links, with -stdlib=libc++ and the OPTIONs, a program that writes
# through libc++'s streams, at every configure, so that a folder whose packages went away falls back like a new
# one. Where not, VAR_WHY says how the link was made.
function(_fan_links var)
    try_compile(links SOURCE_FROM_CONTENT probe.cpp [[
        #include <iostream>
        #ifndef _LIBCPP_VERSION
        #error not libc++
        #endif
        int main() { std::cout << 1.5 << std::endl; }
    ]]
        COMPILE_DEFINITIONS -stdlib=libc++ LINK_OPTIONS -stdlib=libc++ ${ARGN} NO_CACHE)
    set(${var} ${links} PARENT_SCOPE)
    string(JOIN " " why "the link with -stdlib=libc++" ${ARGN})
    if(CMAKE_CXX_FLAGS)
        string(APPEND why " and CMAKE_CXX_FLAGS '${CMAKE_CXX_FLAGS}'")
    endif()
    set(${var}_WHY "${why} fails" PARENT_SCOPE)
endfunction()

# _fan_missing(VAR MAJOR LIST...): the packages of clang MAJOR in the LISTs above that dpkg finds missing.
function(_fan_missing var major)
    find_program(FAN_DPKG_QUERY dpkg-query NO_CACHE)
    set(missing "")
    foreach(list IN LISTS ARGN)
        list(TRANSFORM ${list} REPLACE "-N-" "-${major}-" OUTPUT_VARIABLE packages)
        foreach(package IN LISTS packages)
            execute_process(COMMAND "${FAN_DPKG_QUERY}" -W "-f=\${db:Status-Status}" ${package}
                OUTPUT_VARIABLE status ERROR_QUIET)
            if(FAN_DPKG_QUERY AND NOT status STREQUAL "installed")
                list(APPEND missing ${package})
            endif()
        endforeach()
    endforeach()
    set(${var} ${missing} PARENT_SCOPE)
endfunction()

# _fan_keep(LIBRARY RUNTIME [WHY TEXT] [FASTER] [PACKAGES PACKAGE...]): keeps the choice in the cache: the
# compiler, the C++ LIBRARY and the RUNTIME, and, where the release would start FASTER with clang++ or after the
# PACKAGEs are installed, those and the command that installs them and builds the release again. Says them on
# one line, with TEXT on why nothing faster was taken.
function(_fan_keep library runtime)
    cmake_parse_arguments(PARSE_ARGV 2 arg "FASTER" "WHY" "PACKAGES")
    get_filename_component(name "${CMAKE_CXX_COMPILER}" NAME)
    set(compiler "${name} (${CMAKE_CXX_COMPILER_ID} ${CMAKE_CXX_COMPILER_VERSION})")
    list(JOIN arg_PACKAGES " " packages)
    set(command "")
    if(arg_FASTER OR packages)
        set(command "${fan_release_command}")
    endif()
    if(command AND NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
        set(command "CXX=clang++ ${command}")
    endif()
    if(packages)
        set(command "sudo apt-get install --no-install-recommends ${packages} && ${command}")
    endif()
    set(fan_compiler "${compiler}" CACHE INTERNAL "The compiler that configure took")
    set(fan_cxx_library "${library}" CACHE INTERNAL "The C++ library that configure took")
    set(fan_runtime "${runtime}" CACHE INTERNAL "The runtime that configure took")
    set(fan_faster_packages "${packages}" CACHE INTERNAL "The Debian packages that would make fan start faster")
    set(fan_faster_command "${command}" CACHE INTERNAL "The command that would make fan start faster")
    set(line "${compiler}, C++ library: ${library} (${linkage}), runtime: ${runtime}")
    if(arg_WHY)
        string(APPEND line "; ${arg_WHY}")
    endif()
    if(command)
        string(APPEND line "; faster: ${command}")
    endif()
    message(STATUS "fan: ${line}")
endfunction()

function(fan_use_cxx_library target)
    set(choice "${FAN_CXX_LIBRARY}")
    if(NOT choice MATCHES "^(default|fastest|libc\\+\\+|libstdc\\+\\+)$")
        message(FATAL_ERROR "FAN_CXX_LIBRARY is '${choice}': use default, fastest, libc++ or libstdc++")
    endif()
    set(linkage shared)
    set(static "")
    if(FAN_STATIC)
        set(linkage static)
        set(static -static)
    endif()
    set(own "the compiler's own")
    string(REGEX MATCH "Clang" clang "${CMAKE_CXX_COMPILER_ID}")
    string(REGEX MATCH "^[0-9]+" major "${CMAKE_CXX_COMPILER_VERSION}")
    # g++ has libstdc++ alone, and MSVC a library of its own. if() takes AND and OR left to right.
    if((choice STREQUAL "libc++" AND NOT clang) OR
        (choice STREQUAL "libstdc++" AND NOT clang AND NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU"))
        message(FATAL_ERROR " FAN_CXX_LIBRARY is ${choice}, which needs clang++ "
            "(CXX=clang++); ${CMAKE_CXX_COMPILER_ID} cannot take it")
    elseif(choice STREQUAL "default")
        _fan_keep("${own}" "${own}")
        return()
    elseif(choice STREQUAL "libstdc++")
        if(clang)
            target_compile_options(${target} PRIVATE -stdlib=libstdc++)
            target_link_options(${target} PRIVATE -stdlib=libstdc++)
        endif()
        _fan_keep(libstdc++ "${own}")
        return()
    elseif(choice STREQUAL "fastest" AND (NOT CMAKE_SYSTEM_NAME STREQUAL "Linux" OR CMAKE_CROSSCOMPILING))
        # Nothing was measured there.
        _fan_keep("${own}" "${own}")
        return()
    endif()

    # The fastest, static with LLVM's runtime, is tried from clang 17; a g++ build names what clang would need.
    set(lists fan_libcxx_packages)
    if(NOT clang)
        find_program(FAN_CLANG clang++ NO_CACHE)
        set(packages "")
        if(FAN_CLANG)
            execute_process(COMMAND "${FAN_CLANG}" -dumpversion OUTPUT_VARIABLE major)
        else()
            # The clang that apt would install.
            execute_process(COMMAND apt-cache show --no-all-versions clang OUTPUT_VARIABLE major ERROR_QUIET)
            string(REGEX REPLACE ".*\nDepends: clang-([0-9]+).*" "\\1" major "\n${major}")
            set(packages clang)
        endif()
        string(REGEX MATCH "^[0-9]+" major "${major}")
        if(NOT major)
            _fan_keep("${own}" "${own}" WHY "clang++ with libc++ starts faster, and apt names no clang to install")
            return()
        elseif(FAN_STATIC AND major GREATER 16)
            list(APPEND lists fan_llvm_runtime_packages)
        endif()
        _fan_missing(missing ${major} ${lists})
        _fan_keep("${own}" "${own}" FASTER PACKAGES ${packages} ${missing})
        return()
    endif()
    _fan_links(links ${static})
    if(FAN_STATIC AND major GREATER 16 AND choice STREQUAL "fastest")
        list(APPEND lists fan_llvm_runtime_packages)
    endif()
    if(NOT links)
        _fan_missing(missing ${major} ${lists})
    endif()
    if(NOT links AND choice STREQUAL "libc++")
        if(missing)
            list(JOIN missing " " links_WHY)
            set(links_WHY "sudo apt-get install --no-install-recommends ${links_WHY}")
        endif()
        # The leading blank keeps CMake from folding the line.
        message(FATAL_ERROR " FAN_CXX_LIBRARY is libc++, but clang++ cannot build and link "
            "a ${linkage} program with it here: ${links_WHY}")
    elseif(NOT links)
        if(missing)
            set(links_WHY "")
        endif()
        _fan_keep("${own}" "${own}" WHY "${links_WHY}" PACKAGES ${missing})
        return()
    endif()
    target_compile_options(${target} PRIVATE -stdlib=libc++)
    target_link_options(${target} PRIVATE -stdlib=libc++)
    if(choice STREQUAL "libc++" OR NOT FAN_STATIC OR NOT major GREATER 16)
        _fan_keep(libc++ "${own}")
        return()
    endif()
    set(llvm -rtlib=compiler-rt -unwindlib=libunwind)
    _fan_links(links -static ${llvm})
    if(links)
        target_link_options(${target} PRIVATE ${llvm})
        _fan_keep(libc++ "compiler-rt and libunwind")
        return()
    endif()
    _fan_missing(missing ${major} fan_llvm_runtime_packages)
    if(missing)
        set(links_WHY "")
    endif()
    _fan_keep(libc++ "${own}" WHY "${links_WHY}" PACKAGES ${missing})
endfunction()
