# The web build's programs, written into the build folder's root (build/web/ with the web preset):
#   mergevolley.js/.wasm/.data  the game for the page (index.html), the fonts in its .data package,
#                               its sound through OpenAL (src/audio/openal_device.cpp);
#   headless.js                 the headless autoplay for node, with the real file system.
set(MV_WEB_OUT ${CMAKE_BINARY_DIR}/..)
set(MV_WEB_COMMON -sALLOW_MEMORY_GROWTH=1 -sINITIAL_MEMORY=64MB -sTOTAL_STACK=1MB)

add_executable(mergevolley ${CMAKE_SOURCE_DIR}/src/web/page_main.cpp ${CMAKE_SOURCE_DIR}/src/web/browser_storage.cpp
                           ${CMAKE_SOURCE_DIR}/src/web/browser_outbox.cpp
                           ${CMAKE_SOURCE_DIR}/src/web/pointer_input.cpp ${CMAKE_SOURCE_DIR}/src/web/fetch_http.cpp
                           ${CMAKE_SOURCE_DIR}/src/web/death_viewer.cpp ${CMAKE_SOURCE_DIR}/src/web/gl_frame.cpp
                           ${CMAKE_SOURCE_DIR}/src/tools/death_records.cpp
                           ${CMAKE_SOURCE_DIR}/src/tools/board_summary.cpp
                           ${CMAKE_SOURCE_DIR}/src/audio/openal_device.cpp)
target_link_libraries(mergevolley PRIVATE mv_app)
# The sound goes through the game's OpenAL device, here on emscripten's OpenAL over Web Audio.
target_link_options(mergevolley PRIVATE ${MV_WEB_COMMON} -sENVIRONMENT=web -sEXIT_RUNTIME=0 -sFETCH=1 -lopenal
                    "-sEXPORTED_FUNCTIONS=['_main','_malloc','_free']"
                    "-sEXPORTED_RUNTIME_METHODS=['UTF8ToString','stringToUTF8','lengthBytesUTF8','callMain']"
                    "SHELL:--preload-file ${MV_FONT_BOLD}@/fonts/bold.ttf"
                    "SHELL:--preload-file ${MV_FONT_REGULAR}@/fonts/regular.ttf")
set_target_properties(mergevolley PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${MV_WEB_OUT} SUFFIX ".js")

add_executable(headless ${CMAKE_SOURCE_DIR}/src/web/headless_main.cpp)
target_link_libraries(headless PRIVATE mv_app)
target_compile_options(headless PRIVATE -fexceptions)
target_link_options(headless PRIVATE ${MV_WEB_COMMON} -fexceptions -sENVIRONMENT=node -sNODERAWFS=1 -sEXIT_RUNTIME=1)
set_target_properties(headless PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${MV_WEB_OUT} SUFFIX ".js")

add_custom_command(TARGET mergevolley POST_BUILD
                   COMMAND ${CMAKE_COMMAND} -DSRC=${CMAKE_SOURCE_DIR}/src/web/page -DOUT=${MV_WEB_OUT}
                           -DVERSION=${PROJECT_VERSION} -P ${CMAKE_SOURCE_DIR}/src/web/stamp_site.cmake
                   COMMENT "Stamping the page's service worker and manifest")
# The page's files are inputs of the game target, so a change to them re-runs the stamp.
set_property(TARGET mergevolley APPEND PROPERTY LINK_DEPENDS ${CMAKE_SOURCE_DIR}/src/web/page/index.html
             ${CMAKE_SOURCE_DIR}/src/web/page/deaths.js ${CMAKE_SOURCE_DIR}/src/web/page/sw.js.in ${CMAKE_SOURCE_DIR}/src/web/page/settings.json ${CMAKE_SOURCE_DIR}/src/web/page/manifest.webmanifest.in)
