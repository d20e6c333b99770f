# The binary where the bats tests cannot run it: on another system, or through an emulator. Run with
# cmake -P and these settings:
#   CHECK     report: the report, from a binary alone in a folder when it is static; or
#             write_error: a failed write, to /dev/full
#   FAN       the binary
#   EMULATOR  the command that runs it, if any (a list)
#   EXPECTED  the report, with newlines
#   ERROR     the file whose first line starts the error line
#   CRLF      whether the platform's text streams end each line with CR LF
#   STATIC    whether the binary must run with no library beside it
# It works in a folder named after CHECK, and prints what it saw.

# run(NAME COMMAND...): runs COMMAND with its output to the file NAME.out, or to OUTPUT_FILE where
# that is set, and its errors to NAME.err; sets NAME_rc to its exit status, and NAME_out and NAME_err
# to what it wrote, in hex, since file(READ) of text folds CR LF into a newline.
function(run name)
    set(out "${dir}/${name}.out")
    if(OUTPUT_FILE)
        set(out "${OUTPUT_FILE}")
    endif()
    execute_process(COMMAND ${ARGN} WORKING_DIRECTORY "${dir}" INPUT_FILE "${null}" OUTPUT_FILE "${out}"
        ERROR_FILE "${dir}/${name}.err" RESULT_VARIABLE rc TIMEOUT 180)
    set(${name}_rc "${rc}" PARENT_SCOPE)
    foreach(stream out err)
        set(text "")
        if(EXISTS "${dir}/${name}.${stream}")
            file(READ "${dir}/${name}.${stream}" text HEX)
        endif()
        set(${name}_${stream} "${text}" PARENT_SCOPE)
    endforeach()
endfunction()

# escaped(VAR HEX): the bytes HEX as text, quoted, CR and newline as \r and \n, any other byte outside
# printable ASCII as \xNN, for the log.
function(escaped var hex)
    string(LENGTH "${hex}" size)
    set(text "")
    foreach(at RANGE 0 ${size} 2)
        string(SUBSTRING "${hex}" ${at} 2 byte)
        if(byte STREQUAL "")
            break()
        endif()
        math(EXPR code "0x${byte}")
        if(code EQUAL 13)
            string(APPEND text "\\r")
        elseif(code EQUAL 10)
            string(APPEND text "\\n")
        elseif(code LESS 32 OR code GREATER 126)
            string(APPEND text "\\x${byte}")
        else()
            string(ASCII ${code} char)
            string(APPEND text "${char}")
        endif()
    endforeach()
    set(${var} "'${text}'" PARENT_SCOPE)
endfunction()

# own(VAR HEX): of the bytes HEX that the binary's standard error took, those it wrote itself, and in
# VAR_emulator the others. Under an emulator of a CR LF platform, a line that ends in LF alone is the
# emulator's own, written on the host (Wine's, when it starts a server), since the binary's text
# streams end each of its lines with CR LF.
function(own var hex)
    set(kept "")
    set(dropped "")
    set(line "")
    string(LENGTH "${hex}" size)
    foreach(at RANGE 0 ${size} 2)
        string(SUBSTRING "${hex}" ${at} 2 byte)
        string(APPEND line "${byte}")
        if(byte STREQUAL "0a" AND EMULATOR AND CRLF AND NOT line MATCHES "0d0a$")
            string(APPEND dropped "${line}")
            set(line "")
        elseif(byte STREQUAL "0a")
            string(APPEND kept "${line}")
            set(line "")
        endif()
    endforeach()
    set(${var} "${kept}${line}" PARENT_SCOPE)
    escaped(dropped "${dropped}")
    set(${var}_emulator "${dropped}" PARENT_SCOPE)
endfunction()

# The tests run on Linux, the one host that README.md builds on.
set(null /dev/null)
set(eol 0a)
if(CRLF)
    set(eol 0d0a)
endif()
file(READ "${EXPECTED}" want HEX)
string(REPLACE 0a ${eol} want "${want}")

set(dir "${CMAKE_CURRENT_BINARY_DIR}/${CHECK}")
file(REMOVE_RECURSE "${dir}")
file(MAKE_DIRECTORY "${dir}")
get_filename_component(name "${FAN}" NAME)
set(fan "${FAN}")
if(STATIC)
    set(fan "${dir}/alone/${name}")
    file(COPY "${FAN}" DESTINATION "${dir}/alone")
endif()

if(CHECK STREQUAL "report")
    run(report ${EMULATOR} "${fan}")
    own(report_err "${report_err}")
    escaped(out "${report_out}")
    escaped(err "${report_err}")
    string(LENGTH "${report_out}" size)
    math(EXPR size "${size} / 2")
    message(STATUS "${name}: exit ${report_rc}, ${size} bytes ${out}, standard error ${err}; the emulator's: "
        "${report_err_emulator}")
    if(NOT report_rc EQUAL 0 OR NOT report_out STREQUAL want OR NOT report_err STREQUAL "")
        escaped(want "${want}")
        message(SEND_ERROR "${name} should exit 0 with ${want} and nothing on standard error")
    endif()
elseif(CHECK STREQUAL "write_error")
    set(OUTPUT_FILE /dev/full)
    run(full ${EMULATOR} "${fan}")
    own(full_err "${full_err}")
    escaped(err "${full_err}")
    message(STATUS "${name} >/dev/full: exit ${full_rc}, standard error ${err}; the emulator's: "
        "${full_err_emulator}")
    file(STRINGS "${ERROR}" line LIMIT_COUNT 1)
    string(HEX "${line}: No space left on device" line)
    if(NOT full_rc EQUAL 1 OR NOT full_err STREQUAL "${line}${eol}")
        message(SEND_ERROR "${name} >/dev/full should exit 1 with one line on standard error")
    endif()
else()
    message(FATAL_ERROR "CHECK is '${CHECK}': use report or write_error")
endif()
