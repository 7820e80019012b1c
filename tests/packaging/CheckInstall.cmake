# Installs the build into PREFIX and checks the desktop layout. Run as
#   cmake -DBUILD_DIR=... -DPREFIX=... -P CheckInstall.cmake
cmake_minimum_required(VERSION 3.21)
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${rc}):\n${out}")
endif()

set(expected
  bin/vemorra
  share/vemorra/help.html
  share/vemorra/帮助.html
  share/vemorra/help.en.html
  share/applications/org.example.vemorra.desktop
  share/icons/hicolor/scalable/apps/vemorra.svg
  share/metainfo/org.example.vemorra.metainfo.xml
  share/man/man1/vemorra.1.gz
  share/doc/vemorra/copyright
  share/doc/vemorra/changelog.gz)
foreach(f ${expected})
  if(NOT EXISTS ${PREFIX}/${f})
    message(FATAL_ERROR "missing after install: ${f}")
  endif()
endforeach()
execute_process(COMMAND test -x ${PREFIX}/bin/vemorra RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "bin/vemorra is not executable")
endif()

# The program finds its help in ../share/vemorra from bin/.
file(SIZE ${PREFIX}/share/vemorra/help.html help_size)
file(SIZE ${PREFIX}/share/vemorra/帮助.html tray_help_size)
if(help_size LESS 2000 OR NOT help_size EQUAL tray_help_size)
  message(FATAL_ERROR "help documents: ${help_size} and ${tray_help_size} bytes")
endif()
file(READ ${PREFIX}/share/vemorra/help.html help)
if(NOT help MATCHES "<meta charset=\"utf-8\">" OR NOT help MATCHES "开始录音")
  message(FATAL_ERROR "help.html is not the Chinese help document")
endif()

find_program(VALIDATE desktop-file-validate REQUIRED)
execute_process(COMMAND ${VALIDATE} ${PREFIX}/share/applications/org.example.vemorra.desktop
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0 OR NOT out STREQUAL "")
  message(FATAL_ERROR "desktop-file-validate:\n${out}")
endif()
file(STRINGS ${PREFIX}/share/applications/org.example.vemorra.desktop entry)
foreach(line "Exec=vemorra" "Icon=vemorra" "Type=Application")
  if(NOT line IN_LIST entry)
    message(FATAL_ERROR "the desktop entry lacks ${line}")
  endif()
endforeach()

file(READ ${PREFIX}/share/icons/hicolor/scalable/apps/vemorra.svg svg)
if(NOT svg MATCHES "<svg[^>]*xmlns=\"http://www.w3.org/2000/svg\"")
  message(FATAL_ERROR "vemorra.svg is not an SVG document")
endif()
file(REMOVE_RECURSE ${PREFIX})
