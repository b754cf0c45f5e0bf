# SPDX-License-Identifier: MIT
# Installs the build into a scratch prefix with `cmake --install` and checks
# that the desktop integration lands where desktops look for it, under names
# that agree with each other.
#
# -DBUILD_DIR= the build folder   -DPREFIX= the scratch prefix (emptied first)
# -DAPP_ID= the reverse-DNS name  -DVERSION= the project's version
# -DWITH_SCAN= 1 when morvane-scan is part of the build
cmake_minimum_required(VERSION 3.21)

set(problems)
macro(problem text)
    list(APPEND problems "${text}")
endmacro()

file(REMOVE_RECURSE "${PREFIX}")
execute_process(
    COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
    RESULT_VARIABLE result
    OUTPUT_VARIABLE output
    ERROR_VARIABLE output)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "cmake --install failed (${result}):\n${output}")
endif()

set(desktop_file "${PREFIX}/share/applications/${APP_ID}.desktop")
set(metainfo_file "${PREFIX}/share/metainfo/${APP_ID}.metainfo.xml")
set(expected
    "bin/morvane-files-finder"
    "share/applications/${APP_ID}.desktop"
    "share/metainfo/${APP_ID}.metainfo.xml"
    "share/icons/hicolor/scalable/apps/${APP_ID}.svg"
    "share/man/man1/morvane-files-finder.1.gz"
    "share/doc/morvane-files-finder/copyright"
    "share/doc/morvane-files-finder/changelog.Debian.gz")
set(icon_sizes 16 32 48 64 128 256)
foreach(size IN LISTS icon_sizes)
    list(APPEND expected "share/icons/hicolor/${size}x${size}/apps/${APP_ID}.png")
endforeach()
if(WITH_SCAN)
    list(APPEND expected "bin/morvane-scan" "share/man/man1/morvane-scan.1.gz")
endif()
foreach(relative IN LISTS expected)
    if(NOT EXISTS "${PREFIX}/${relative}" OR IS_DIRECTORY "${PREFIX}/${relative}")
        problem("not installed: ${relative}")
    else()
        file(SIZE "${PREFIX}/${relative}" size)
        if(size EQUAL 0)
            problem("installed empty: ${relative}")
        endif()
    endif()
endforeach()
if(problems)
    list(JOIN problems "\n  " text)
    message(FATAL_ERROR "The install tree in ${PREFIX} is incomplete:\n  ${text}")
endif()

# Each PNG is really of the size its folder claims: a theme lookup trusts the
# folder name, and a wrong size is drawn blurred or cut.
foreach(size IN LISTS icon_sizes)
    set(png "${PREFIX}/share/icons/hicolor/${size}x${size}/apps/${APP_ID}.png")
    file(READ "${png}" header LIMIT 24 HEX)
    string(SUBSTRING "${header}" 0 16 signature)
    string(SUBSTRING "${header}" 32 8 width_hex)
    string(SUBSTRING "${header}" 40 8 height_hex)
    math(EXPR width "0x${width_hex}")
    math(EXPR height "0x${height_hex}")
    if(NOT signature STREQUAL "89504e470d0a1a0a")
        problem("${size}x${size} icon is not a PNG file")
    elseif(NOT width EQUAL size OR NOT height EQUAL size)
        problem("${size}x${size} icon is ${width}x${height}")
    endif()
endforeach()

# The launcher names the installed program and the installed icon.
file(STRINGS "${desktop_file}" desktop_lines)
set(exec "")
set(icon "")
set(categories "")
set(name "")
foreach(line IN LISTS desktop_lines)
    if(line MATCHES "^Exec=([^ ]+)")
        set(exec "${CMAKE_MATCH_1}")
    elseif(line MATCHES "^Icon=(.*)$")
        set(icon "${CMAKE_MATCH_1}")
    elseif(line MATCHES "^Categories=(.*)$")
        set(categories "${CMAKE_MATCH_1}")
    elseif(line MATCHES "^Name=(.*)$")
        set(name "${CMAKE_MATCH_1}")
    endif()
endforeach()
if(NOT name STREQUAL "Morvane Files Finder")
    problem("launcher Name is '${name}'")
endif()
if(NOT EXISTS "${PREFIX}/bin/${exec}")
    problem("launcher Exec '${exec}' is not an installed program")
endif()
if(NOT icon STREQUAL APP_ID)
    problem("launcher Icon '${icon}' is not the installed icon '${APP_ID}'")
endif()
foreach(category Utility FileTools)
    if(NOT ";${categories};" MATCHES ";${category};")
        problem("launcher Categories '${categories}' lack ${category}")
    endif()
endforeach()

# The AppStream entry points at this launcher and knows the current release.
file(READ "${metainfo_file}" metainfo)
if(NOT metainfo MATCHES "<id>${APP_ID}</id>")
    problem("metainfo id is not ${APP_ID}")
endif()
if(NOT metainfo MATCHES "<launchable type=\"desktop-id\">${APP_ID}\\.desktop</launchable>")
    problem("metainfo launchable is not ${APP_ID}.desktop")
endif()
if(NOT metainfo MATCHES "<release version=\"${VERSION}\"")
    problem("metainfo has no release entry for version ${VERSION}")
endif()

# The installed scanner runs from its new place.
if(WITH_SCAN)
    execute_process(
        COMMAND "${PREFIX}/bin/morvane-scan" --version
        RESULT_VARIABLE result
        OUTPUT_VARIABLE output
        ERROR_VARIABLE output)
    if(NOT result EQUAL 0 OR NOT output MATCHES "${VERSION}")
        problem("installed morvane-scan --version gave ${result}: ${output}")
    endif()
endif()

if(problems)
    list(JOIN problems "\n  " text)
    message(FATAL_ERROR "The install tree in ${PREFIX} is wrong:\n  ${text}")
endif()
message(STATUS "Install tree in ${PREFIX} is complete")
