# SPDX-License-Identifier: MIT
# The manual page and `morvane-scan --help` list the same options with the
# same value names. Compares the option lines of the help ("  -t, --types
# TEXT   ...") with the tags of the manual page's OPTIONS section.
#
# -DSCAN= the morvane-scan program   -DMAN_PAGE= the troff source
cmake_minimum_required(VERSION 3.21)

execute_process(
    COMMAND "${SCAN}" --help
    RESULT_VARIABLE result
    OUTPUT_VARIABLE help
    ERROR_VARIABLE help_errors)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "morvane-scan --help failed (${result}): ${help_errors}")
endif()

set(help_options)
string(REPLACE "\n" ";" help_lines "${help}")
foreach(line IN LISTS help_lines)
    # The option part ends at the run of blanks before its description.
    if(line MATCHES "^ +(-[^ ]+(, -[^ ]+)?( [A-Z]+)?)(  |$)")
        list(APPEND help_options "${CMAKE_MATCH_1}")
    endif()
endforeach()

# In the manual page an option is the tag line after .TP in OPTIONS, e.g.
#   .BR \-t ", " \-\-types " \fITEXT\fR"
# whose arguments troff joins without blanks.
file(STRINGS "${MAN_PAGE}" man_lines)
set(man_options)
set(in_options FALSE)
set(after_tp FALSE)
foreach(line IN LISTS man_lines)
    if(line MATCHES "^\\.SH ")
        set(in_options FALSE)
        if(line MATCHES "^\\.SH \"?OPTIONS\"?$")
            set(in_options TRUE)
        endif()
    elseif(in_options AND line STREQUAL ".TP")
        set(after_tp TRUE)
    elseif(after_tp)
        set(after_tp FALSE)
        string(REGEX REPLACE "^\\.[A-Z]+ " "" tag "${line}")
        string(REGEX REPLACE "\\\\f[BIRP]" "" tag "${tag}")
        string(REPLACE "\\-" "-" tag "${tag}")
        separate_arguments(pieces UNIX_COMMAND "${tag}")
        string(JOIN "" tag ${pieces})
        list(APPEND man_options "${tag}")
    endif()
endforeach()

if(NOT help_options)
    message(FATAL_ERROR "No option lines found in morvane-scan --help:\n${help}")
endif()
set(missing_in_man ${help_options})
list(REMOVE_ITEM missing_in_man ${man_options})
set(missing_in_help ${man_options})
list(REMOVE_ITEM missing_in_help ${help_options})
if(missing_in_man OR missing_in_help)
    list(JOIN missing_in_man "\n  " a)
    list(JOIN missing_in_help "\n  " b)
    message(FATAL_ERROR "The manual page and --help disagree.\n"
                        "In --help only:\n  ${a}\nIn ${MAN_PAGE} only:\n  ${b}")
endif()
list(JOIN help_options ", " all)
message(STATUS "Both list: ${all}")
