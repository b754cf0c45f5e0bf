# SPDX-License-Identifier: MIT
# Runs a desktop validator on an installed file or install tree. A missing
# validator skips the test (its Debian package is listed in scripts/deps.sh)
# rather than failing it.
#
# -DTOOL= program   -DTOOL_ARGS= arguments before it   -DTARGET= the file or folder
cmake_minimum_required(VERSION 3.21)

find_program(validator "${TOOL}")
if(NOT validator)
    message("SKIPPED: ${TOOL} is not installed")
    return()
endif()
if(NOT EXISTS "${TARGET}")
    message(FATAL_ERROR "${TARGET} was not installed")
endif()
execute_process(
    COMMAND "${validator}" ${TOOL_ARGS} "${TARGET}"
    RESULT_VARIABLE result
    OUTPUT_VARIABLE output
    ERROR_VARIABLE output)
message("${TOOL} ${TARGET}:\n${output}")
# Warnings count too: desktop-file-validate reports them with exit status 0.
if(NOT result EQUAL 0 OR output MATCHES "(^|\n) *(W: |[^\n]*: warning: )")
    message(FATAL_ERROR "${TOOL} rejected ${TARGET} (${result})")
endif()
