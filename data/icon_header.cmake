# Writes OUTPUT: a header with the 48 and 128 px PNGs under ICON_DIR as base64 text
# (kIconPng48, kIconPng128).
set(content "#pragma once\n\n// Generated at build time from data/image-splitter.svg.\n\nnamespace app {\n")
foreach(size 48 128)
  set(png ${ICON_DIR}/hicolor/${size}x${size}/apps/image-splitter.png)
  execute_process(COMMAND ${BASE64} -w0 ${png} OUTPUT_VARIABLE text RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "base64 failed on ${png}")
  endif()
  string(APPEND content "inline constexpr char kIconPng${size}[] = \"${text}\";\n")
endforeach()
string(APPEND content "}  // namespace app\n")
file(WRITE ${OUTPUT} "${content}")
