# The pages: type-checked and bundled by Vite into ${VELMORA_DIST_DIR}, then
# compressed into a table compiled into the program.
set(VELMORA_DIST_DIR ${CMAKE_BINARY_DIR}/dist)
set(VELMORA_ASSETS_CPP ${CMAKE_BINARY_DIR}/generated/builtin_assets.cpp)

if(VELMORA_BUILD_UI)
  find_program(NPX npx REQUIRED)
  file(GLOB_RECURSE VELMORA_UI_SOURCES CONFIGURE_DEPENDS
    ${CMAKE_SOURCE_DIR}/ui/*.ts ${CMAKE_SOURCE_DIR}/ui/*.vue ${CMAKE_SOURCE_DIR}/ui/*.css
    ${CMAKE_SOURCE_DIR}/ui/*.html ${CMAKE_SOURCE_DIR}/ui/public/*)
  list(FILTER VELMORA_UI_SOURCES EXCLUDE REGEX "\\.test\\.ts$")
  if(VELMORA_TEST_BUILD)
    set(VELMORA_VITE_MODE automation)
  else()
    set(VELMORA_VITE_MODE production)
  endif()
  set(VELMORA_VITE_ENV
    VITE_BACKEND_BASE_URL=${VELMORA_BACKEND_BASE_URL}
    VITE_REGISTRATION_PAGE_URL=${VELMORA_REGISTRATION_PAGE_URL_EFFECTIVE})
  add_custom_command(
    OUTPUT ${VELMORA_DIST_DIR}/index.html
    COMMAND ${NPX} vue-tsc --noEmit -p tsconfig.json
    COMMAND ${CMAKE_COMMAND} -E env ${VELMORA_VITE_ENV}
            ${NPX} vite build --logLevel warn --outDir ${VELMORA_DIST_DIR} --emptyOutDir --mode ${VELMORA_VITE_MODE}
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
    DEPENDS ${VELMORA_UI_SOURCES} ${CMAKE_SOURCE_DIR}/package.json ${CMAKE_SOURCE_DIR}/vite.config.ts
            ${CMAKE_SOURCE_DIR}/tsconfig.json
    COMMENT "Building the pages with Vite"
    VERBATIM)
else()
  # Native-only builds (the sanitizer run of the C++ tests) embed a stand-in page.
  file(MAKE_DIRECTORY ${VELMORA_DIST_DIR})
  file(WRITE ${VELMORA_DIST_DIR}/index.html "<!doctype html><html lang=\"en\"><head><meta charset=\"UTF-8\"><title>velmora-pos</title></head><body><div id=\"app\"></div></body></html>\n")
endif()

add_custom_command(
  OUTPUT ${VELMORA_ASSETS_CPP}
  COMMAND embed_assets ${VELMORA_DIST_DIR} ${VELMORA_ASSETS_CPP}
  DEPENDS embed_assets ${VELMORA_DIST_DIR}/index.html
  COMMENT "Embedding the built-in pages"
  VERBATIM)
add_custom_target(velmora_pages DEPENDS ${VELMORA_ASSETS_CPP})
