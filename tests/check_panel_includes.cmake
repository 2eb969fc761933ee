# Fails when a file of the window's panels (src/images, src/preview, src/dnd) or of the texts they
# share (src/ui) includes src/app: the window wires the panels, never the other way round.
# Usage: cmake -DSOURCE_DIR=... -P check_panel_includes.cmake
set(offenders)
foreach(folder images preview dnd ui)
  file(GLOB files ${SOURCE_DIR}/src/${folder}/*.h ${SOURCE_DIR}/src/${folder}/*.cpp)
  foreach(file ${files})
    file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"app/")
    foreach(line ${lines})
      list(APPEND offenders "${file}: ${line}")
    endforeach()
  endforeach()
endforeach()
if(offenders)
  list(JOIN offenders "\n" text)
  message(FATAL_ERROR "panels include the window:\n${text}")
endif()
message(STATUS "no panel includes the window")
