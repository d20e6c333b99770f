# Run by cpack on the packages it has made. cpack gives each ar member of a
# .deb the mode its working file got from the builder's umask (rw-rw-r--
# under umask 0002), so the same source gave other bytes; dpkg-deb always
# writes 100644. A member's header is 60 bytes, with its mode in the 8 at
# offset 40 and its size in the 10 at offset 48; the member's data follows,
# padded to an even length.
foreach(deb IN LISTS CPACK_PACKAGE_FILES)
    if(NOT deb MATCHES "\\.deb$")
        continue()
    endif()
    file(READ "${deb}" magic LIMIT 8)
    if(NOT magic STREQUAL "!<arch>\n")
        message(FATAL_ERROR "${deb} is not an ar archive")
    endif()
    file(SIZE "${deb}" size)
    set(offset 8)
    while(offset LESS size)
        file(READ "${deb}" header OFFSET ${offset} LIMIT 60)
        string(SUBSTRING "${header}" 40 8 mode)
        string(SUBSTRING "${header}" 48 10 length)
        if(NOT header MATCHES "`\n$" OR NOT mode MATCHES "^100[0-7][0-7][0-7]  $"
                OR NOT length MATCHES "^[0-9]+ *$")
            message(FATAL_ERROR "${deb}: no ar member header of a regular file at byte ${offset}")
        endif()
        math(EXPR at "${offset} + 40")
        execute_process(
            COMMAND printf "%s" "100644  "
            COMMAND dd "of=${deb}" bs=1 "seek=${at}" conv=notrunc status=none
            COMMAND_ERROR_IS_FATAL ANY)
        string(STRIP "${length}" length)
        math(EXPR offset "${offset} + 60 + ${length} + ${length} % 2")
    endwhile()
endforeach()
