# Puts the page together: page.html with the style, the page's script and the two workers'
# scripts written into it in place of its markers. The page's script is zip.js (for zips of
# the chosen files), format.js, envelope.js (for the large waveform), words.js, search.js,
# order.js, sound_list.js, detail.js and page.js; the tool's worker is the compiled
# module, archive_blocks.js and tool_worker.js; the zip worker is zip.js, envelope.js and zip_worker.js.
# Run by the build as cmake -DSOURCE_DIR=... -DMODULE=... -DVERSION=... -DOUTPUT=... -P make_page.cmake
cmake_minimum_required(VERSION 3.25)
foreach(variable SOURCE_DIR MODULE VERSION OUTPUT)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "make_page.cmake needs -D${variable}=...")
  endif()
endforeach()

file(READ ${SOURCE_DIR}/page.html page)
file(READ ${SOURCE_DIR}/page.css style)
file(READ ${SOURCE_DIR}/page.js page_main)
file(READ ${MODULE} module)
file(READ ${SOURCE_DIR}/tool_worker.js tool_worker)
file(READ ${SOURCE_DIR}/archive_blocks.js archive_blocks)
file(READ ${SOURCE_DIR}/zip.js zip)
file(READ ${SOURCE_DIR}/zip_worker.js zip_worker)
file(READ ${SOURCE_DIR}/format.js format)
file(READ ${SOURCE_DIR}/envelope.js envelope)
file(READ ${SOURCE_DIR}/sound_list.js sound_list)
file(READ ${SOURCE_DIR}/words.js words)
file(READ ${SOURCE_DIR}/search.js search)
file(READ ${SOURCE_DIR}/order.js order)
file(READ ${SOURCE_DIR}/detail.js detail)
set(page_script "${zip}\n${format}\n${envelope}\n${words}\n${search}\n${order}\n${sound_list}\n${detail}\n${page_main}")
set(tool_worker_script "${module}\n${archive_blocks}\n${tool_worker}")
set(zip_worker_script "${zip}\n${envelope}\n${zip_worker}")

# Inside a script element, "</script" would end it early and "<!--" changes how the rest is
# parsed; neither may appear in what is written there.
foreach(part page_script tool_worker_script zip_worker_script)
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

foreach(marker STYLE PAGE_SCRIPT TOOL_WORKER_SCRIPT ZIP_WORKER_SCRIPT VERSION)
  string(FIND "${page}" "@${marker}@" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "page.html lacks the marker @${marker}@")
  endif()
endforeach()
# The tool's worker goes in last, so that nothing in the compiled module is taken for a marker.
string(REPLACE "@VERSION@" "${VERSION}" page "${page}")
string(REPLACE "@STYLE@" "${style}" page "${page}")
string(REPLACE "@PAGE_SCRIPT@" "${page_script}" page "${page}")
string(REPLACE "@ZIP_WORKER_SCRIPT@" "${zip_worker_script}" page "${page}")
string(REPLACE "@TOOL_WORKER_SCRIPT@" "${tool_worker_script}" page "${page}")
file(WRITE ${OUTPUT} "${page}")
