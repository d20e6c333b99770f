# fan_gzip(TARGET FILE): builds FILE.gz in the current binary folder with
# gzip -9n, which leaves out the name and time, so the same file always
# compresses to the same bytes. TARGET builds it by default, and
# TARGET_FILE names it for install().

find_program(FAN_GZIP gzip REQUIRED)

function(fan_gzip target file)
    get_filename_component(file "${file}" ABSOLUTE)
    get_filename_component(name "${file}" NAME)
    set(copy "${CMAKE_CURRENT_BINARY_DIR}/${name}")
    add_custom_command(
        OUTPUT "${copy}.gz"
        COMMAND "${CMAKE_COMMAND}" -E copy "${file}" "${copy}"
        COMMAND "${FAN_GZIP}" -9nf "${copy}"
        DEPENDS "${file}"
        COMMENT "Compressing ${name}"
        VERBATIM)
    add_custom_target(${target} ALL DEPENDS "${copy}.gz")
    set(${target}_FILE "${copy}.gz" PARENT_SCOPE)
endfunction()
