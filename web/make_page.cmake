# Puts the page together: page.html with the style and two scripts written into it in place of
# its markers. The scripts are ES modules put together by esbuild into one script each: the
# page's (page.js and what it imports) and the tool worker's (the compiled module, then
# run/tool_worker.js and what it imports), which the page starts its workers from.
# Run by the build as
#   cmake -DSOURCE_DIR=... -DMODULE=... -DVERSION=... -DESBUILD=... -DWORK_DIR=... -DOUTPUT=... -P make_page.cmake
cmake_minimum_required(VERSION 3.25)
foreach(variable SOURCE_DIR MODULE VERSION ESBUILD WORK_DIR OUTPUT)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "make_page.cmake needs -D${variable}=...")
  endif()
endforeach()

# Each entry and what it imports, as one script that runs where it is written in.
function(bundle entry output)
  execute_process(
    COMMAND ${ESBUILD} ${SOURCE_DIR}/${entry} --bundle --format=iife --target=es2022 --charset=utf8
            --log-level=warning --outfile=${WORK_DIR}/${output}
    RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "esbuild could not put ${entry} together")
  endif()
endfunction()
bundle(page.js page.bundle.js)
bundle(run/tool_worker.js tool_worker.bundle.js)

file(READ ${SOURCE_DIR}/page.html page)
file(READ ${SOURCE_DIR}/page.css style)
file(READ ${WORK_DIR}/page.bundle.js page_script)
file(READ ${MODULE} module)
file(READ ${WORK_DIR}/tool_worker.bundle.js tool_worker)
set(tool_worker_script "${module}\n${tool_worker}")

# Inside a script element, "</script" would end it early and "<!--" changes how the rest is
# parsed; neither may appear in what is written there.
foreach(part page_script tool_worker_script)
  string(TOLOWER "${${part}}" lowered)
  foreach(sequence "</script" "<!--")
    string(FIND "${lowered}" "${sequence}" at)
    if(NOT at EQUAL -1)
      message(FATAL_ERROR "${part} holds \"${sequence}\" at ${at}: it cannot be written inside a script element")
    endif()
  endforeach()
endforeach()
string(TOLOWER "${style}" lowered)
string(FIND "${lowered}" "</style" at)
if(NOT at EQUAL -1)
  message(FATAL_ERROR "page.css holds \"</style\": it cannot be written inside a style element")
endif()

foreach(marker STYLE PAGE_SCRIPT TOOL_WORKER_SCRIPT VERSION)
  string(FIND "${page}" "@${marker}@" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "page.html lacks the marker @${marker}@")
  endif()
endforeach()
# The tool's worker goes in last, so that nothing in the compiled module is taken for a marker.
string(REPLACE "@VERSION@" "${VERSION}" page "${page}")
string(REPLACE "@STYLE@" "${style}" page "${page}")
string(REPLACE "@PAGE_SCRIPT@" "${page_script}" page "${page}")
string(REPLACE "@TOOL_WORKER_SCRIPT@" "${tool_worker_script}" page "${page}")
file(WRITE ${OUTPUT} "${page}")
