# The Debian package, made by CPack from the build tree (scripts/package): the program is not
# built a second time. dpkg-shlibdeps computes the dependencies of what the program links;
# the libraries it opens only when needed, and the plugins and fonts Qt loads, are named here.
#
# lintian finds no errors or warnings; two notes remain:
# - hardening-no-fortify-functions: the build does not define _FORTIFY_SOURCE; adding it to
#   every optimized build would recompile the whole tree for one package note.
# - package-contains-documentation-outside-usr-share-doc (share/vemorra/*.html): the help is
#   the program's own data, opened by its help menu from ../share/vemorra beside the program.

# The dependency that dpkg-shlibdeps would write for a library linked by soname: the shlibs
# entry of the package that ships it on this machine. The program opens these by exactly those
# sonames, taken from the same headers it is built against.
function(vemorra_soname_dependency soname out)
  set(${out} "" PARENT_SCOPE)
  find_program(DPKG_QUERY dpkg-query)
  if(NOT DPKG_QUERY)
    return()
  endif()
  execute_process(COMMAND ${DPKG_QUERY} -S "*/${CMAKE_LIBRARY_ARCHITECTURE}/${soname}"
    OUTPUT_VARIABLE owners ERROR_QUIET RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0 OR NOT owners MATCHES "^([^:, ]+)")
    message(WARNING "No installed package ships ${soname}: the Debian package will lack it")
    return()
  endif()
  set(package ${CMAKE_MATCH_1})
  execute_process(COMMAND ${DPKG_QUERY} --control-show ${package} shlibs
    OUTPUT_VARIABLE shlibs ERROR_QUIET)
  # "libavcodec.so.59" has the entry "libavcodec 59 <dependency>".
  string(REGEX REPLACE "\\.so\\.(.*)$" " \\1" key "${soname}")
  string(REGEX MATCH "(^|\n)${key} ([^\n]+)" line "${shlibs}")
  if(line)
    set(${out} "${CMAKE_MATCH_2}" PARENT_SCOPE)
  else()
    set(${out} "${package}" PARENT_SCOPE)
  endif()
endfunction()

set(opened_depends)
foreach(module avcodec avformat avutil swresample)
  string(REGEX MATCH "^[0-9]+" major "${FFMPEG_lib${module}_VERSION}")
  vemorra_soname_dependency(lib${module}.so.${major} dependency)
  list(APPEND opened_depends "${dependency}")
endforeach()
vemorra_soname_dependency(libpulse.so.0 dependency)
list(APPEND opened_depends "${dependency}")
list(REMOVE_ITEM opened_depends "")
# Qt loads the SVG support for the window and tray icon as plugins; sound-server sources are
# recorded through ALSA's pulse plugin; the interface is Chinese.
list(APPEND opened_depends libqt6svg6 libasound2-plugins "fonts-noto-cjk | fonts-wqy-microhei")
list(JOIN opened_depends ", " opened_depends)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vemorra)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Vemorra developers")
set(CPACK_PACKAGE_CONTACT "${VEMORRA_MAINTAINER}")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${VEMORRA_SUPPORT_URL}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "sound recorder with live effects")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Vemorra records sound from any input: a sound card's ALSA devices or the
sources of a PulseAudio or PipeWire server. While it records it can add echo,
phase shift, amplifier and equalizer effects, and it shows the live waveform,
spectrum and level meters. Takes are saved as WAV files in PCM or in a
compressed format such as MPEG Layer-3.
.
Hands-free recording names takes automatically, stops them after a set time
or starts them when the input gets loud. The program can hide in the
notification area, and its command line starts and stops the running
recorder. The interface is in Simplified Chinese.")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "${opened_depends}")
# Wayland sessions, Chinese standard dialogs and opening the help in the browser.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-wayland, qt6-translations-l10n, xdg-utils")
set(CPACK_STRIP_FILES ON)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_SOURCE_DIR}/StripNotes.cmake)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
include(CPack)
