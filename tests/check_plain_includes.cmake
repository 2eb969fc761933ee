# Fails when a source of the plain-function library, or the header beside it, includes the
# toolkit layer, a Tcl/Tk header or the application (the application class anywhere; outside
# src/app any of its headers): those functions must stay testable without a display and link
# neither Tcl nor Tk.
# Usage: cmake -DSOURCES="a.cpp;b.cpp" -P check_plain_includes.cmake
set(offenders)
foreach(source ${SOURCES})
  get_filename_component(dir ${source} DIRECTORY)
  get_filename_component(stem ${source} NAME_WE)
  set(files ${source})
  if(EXISTS ${dir}/${stem}.h)
    list(APPEND files ${dir}/${stem}.h)
  endif()
  foreach(file ${files})
    file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"](tk/|app/|tcl\\.h|tk\\.h)")
    foreach(line ${lines})
      if(line MATCHES "app/" AND NOT line MATCHES "app/image_splitter\\.h"
         AND file MATCHES "/src/app/")
        continue()  # a plain file of the application folder may use its plain neighbours
      endif()
      list(APPEND offenders "${file}: ${line}")
    endforeach()
  endforeach()
endforeach()
list(LENGTH SOURCES count)
if(count EQUAL 0)
  message(FATAL_ERROR "no sources given")
endif()
if(offenders)
  list(JOIN offenders "\n" text)
  message(FATAL_ERROR "plain functions include the toolkit or the application:\n${text}")
endif()
message(STATUS "${count} plain sources include neither the toolkit nor the application")
