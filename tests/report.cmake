# The binary's report and a failed write, where the bats tests cannot run: on another system, or
# through an emulator. Run with cmake -P and these settings:
#   FAN       the binary
#   EMULATOR  the command that runs it, if any (a list)
#   EXPECTED  the report, with newlines
#   CRLF      whether the platform's text streams end each line with CR LF
#   STATIC    whether the binary must run with no library beside it
# It prints what it saw of each run.

# run(NAME COMMAND...): runs COMMAND from the test's folder with its output to the file NAME.out, or
# to OUTPUT_FILE where that is set, and its errors to NAME.err; sets NAME_rc to its exit status, and
# NAME_out and NAME_err to what it wrote, as the bytes that file(READ) would fold CR LF out of, in hex.
function(run name)
    set(out "${name}.out")
    if(OUTPUT_FILE)
        set(out "${OUTPUT_FILE}")
    endif()
    execute_process(COMMAND ${ARGN} INPUT_FILE "${null}" OUTPUT_FILE "${out}" ERROR_FILE "${name}.err"
        RESULT_VARIABLE rc TIMEOUT 60)
    set(${name}_rc "${rc}" PARENT_SCOPE)
    foreach(stream out err)
        set(text "")
        if(EXISTS "${name}.${stream}")
            file(READ "${name}.${stream}" text HEX)
        endif()
        set(${name}_${stream} "${text}" PARENT_SCOPE)
    endforeach()
endfunction()

# shown(VAR HEX): the bytes HEX as text, quoted, CR and newline as \r and \n, any other byte outside
# printable ASCII as \xNN, for the log.
function(shown var hex)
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

if(CMAKE_HOST_WIN32)
    set(null NUL)
else()
    set(null /dev/null)
endif()
set(eol 0a)
if(CRLF)
    set(eol 0d0a)
endif()
file(READ "${EXPECTED}" want HEX)
string(REPLACE 0a ${eol} want "${want}")

# A static binary, alone in a folder of its own, needs no library beside it.
get_filename_component(name "${FAN}" NAME)
set(fan "${FAN}")
if(STATIC)
    set(fan "${CMAKE_CURRENT_BINARY_DIR}/alone/${name}")
    file(REMOVE_RECURSE alone)
    file(COPY "${FAN}" DESTINATION alone)
endif()

# An emulator's first start may set itself up and say so, as Wine makes its prefix: that run is not
# the one checked.
run(first ${EMULATOR} "${fan}")

run(report ${EMULATOR} "${fan}")
shown(out "${report_out}")
shown(err "${report_err}")
string(LENGTH "${report_out}" size)
math(EXPR size "${size} / 2")
message(STATUS "${name}: exit ${report_rc}, ${size} bytes ${out}, standard error ${err}")
if(NOT report_rc EQUAL 0 OR NOT report_out STREQUAL want OR NOT report_err STREQUAL "")
    shown(want "${want}")
    message(SEND_ERROR "${name} should exit 0 with ${want} and nothing on standard error")
endif()

if(EXISTS /dev/full)
    set(OUTPUT_FILE /dev/full)
    run(full ${EMULATOR} "${fan}")
    shown(err "${full_err}")
    message(STATUS "${name} >/dev/full: exit ${full_rc}, standard error ${err}")
    string(HEX "fan: write error: No space left on device" line)
    if(NOT full_rc EQUAL 1 OR NOT full_err STREQUAL "${line}${eol}")
        message(SEND_ERROR "${name} >/dev/full should exit 1 with one line on standard error")
    endif()
endif()
