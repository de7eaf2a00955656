# The libraries of the web build. Emscripten cannot download its ports here, and Debian's packages
# are built for the host: the header-only ones (spdlog and fmt in header-only mode, nlohmann-json,
# GLM, stb, fast_float, CLI11) are used straight from the host's include folder, through a folder of
# links that exposes only them (the host's libc headers must stay out of the way).
set(MV_WEB_INCLUDE ${CMAKE_BINARY_DIR}/host-headers)
file(MAKE_DIRECTORY ${MV_WEB_INCLUDE})
foreach(lib spdlog fmt nlohmann glm stb fast_float CLI)
  if(NOT EXISTS /usr/include/${lib})
    message(FATAL_ERROR "/usr/include/${lib} is missing: run scripts/deps")
  endif()
  file(CREATE_LINK /usr/include/${lib} ${MV_WEB_INCLUDE}/${lib} SYMBOLIC)
endforeach()

add_library(mv_web_headers INTERFACE)
target_include_directories(mv_web_headers SYSTEM INTERFACE ${MV_WEB_INCLUDE})
target_compile_definitions(mv_web_headers INTERFACE FMT_HEADER_ONLY SPDLOG_NO_THREAD_ID)
add_library(spdlog::spdlog ALIAS mv_web_headers)
add_library(fmt::fmt ALIAS mv_web_headers)
add_library(nlohmann_json::nlohmann_json ALIAS mv_web_headers)

# 128-bit SIMD: the compiler vectorises the rasteriser's spans and the matrix arithmetic (about a
# quarter faster headless, measured). Every current phone browser has it; the page checks and says
# so where it is missing. IEEE arithmetic stays the same lane by lane, so the game is unchanged.
add_compile_options(-msimd128)
