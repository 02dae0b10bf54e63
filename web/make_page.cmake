# Puts the page together: page.html with the style and its scripts written into it in place of
# its markers. The scripts are ES modules put together by esbuild into one script each: the
# page's (page.js and what it imports), the tool worker's (run/tool_worker.js and what it
# imports) and the private file worker's (saving/private_file_worker.js). Beside them go the two compiled modules, the tool and the tool whose reads can wait
# for the page; the page starts a tool worker from one of the modules followed by the tool
# worker's script.
# Run by the build as
#   cmake -DSOURCE_DIR=... -DMODULE=... -DWAITING_MODULE=... -DVERSION=... -DESBUILD=... -DWORK_DIR=... -DOUTPUT=... -P make_page.cmake
cmake_minimum_required(VERSION 3.25)
foreach(variable SOURCE_DIR MODULE WAITING_MODULE VERSION ESBUILD WORK_DIR OUTPUT)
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
bundle(saving/private_file_worker.js private_file_worker.bundle.js)

file(READ ${SOURCE_DIR}/page.html page)
file(READ ${SOURCE_DIR}/page.css style)
file(READ ${WORK_DIR}/page.bundle.js page_script)
file(READ ${MODULE} module)
file(READ ${WAITING_MODULE} waiting_module)
file(READ ${WORK_DIR}/tool_worker.bundle.js tool_worker_script)
file(READ ${WORK_DIR}/private_file_worker.bundle.js private_file_worker_script)

# Inside a script element, "</script" would end it early and "<!--" changes how the rest is
# parsed; neither may appear in what is written there.
foreach(part page_script tool_worker_script private_file_worker_script module waiting_module)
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

foreach(marker STYLE PAGE_SCRIPT TOOL_WORKER_SCRIPT PRIVATE_FILE_WORKER_SCRIPT TOOL_MODULE TOOL_MODULE_WAITING VERSION)
  string(FIND "${page}" "@${marker}@" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "page.html lacks the marker @${marker}@")
  endif()
endforeach()
# The compiled modules go in last, so that nothing in them is taken for a marker.
string(REPLACE "@VERSION@" "${VERSION}" page "${page}")
string(REPLACE "@STYLE@" "${style}" page "${page}")
string(REPLACE "@PAGE_SCRIPT@" "${page_script}" page "${page}")
string(REPLACE "@TOOL_WORKER_SCRIPT@" "${tool_worker_script}" page "${page}")
string(REPLACE "@PRIVATE_FILE_WORKER_SCRIPT@" "${private_file_worker_script}" page "${page}")
string(REPLACE "@TOOL_MODULE_WAITING@" "${waiting_module}" page "${page}")
string(REPLACE "@TOOL_MODULE@" "${module}" page "${page}")
file(WRITE ${OUTPUT} "${page}")
