# Writes the page's static files next to the built game: index.html as it is, an empty settings.json
# unless one is there, and the service worker and manifest stamped with this build's version (the app
# version and a hash of what it caches), so a new build replaces the players' offline cache. Run with -DSRC=<src/web/page> -DOUT=<build/web> -DVERSION=x.
file(COPY ${SRC}/index.html DESTINATION ${OUT})
# The death viewer's script, loaded by the page only with ?deaths=1 (not cached for offline play).
file(COPY ${SRC}/deaths.js DESTINATION ${OUT})
# The page's settings: none by default (first deaths stay in the page). A settings file put there by
# hand (a database's address) is kept across builds.
if(NOT EXISTS ${OUT}/settings.json)
  file(COPY ${SRC}/settings.json DESTINATION ${OUT})
endif()
set(digest "")
foreach(f index.html mergevolley.js mergevolley.wasm mergevolley.data)
  file(SHA256 ${OUT}/${f} h)
  string(APPEND digest ${h})
endforeach()
string(SHA256 digest "${digest}")
string(SUBSTRING ${digest} 0 12 digest)
set(MV_WEB_VERSION "${VERSION}-${digest}")
configure_file(${SRC}/sw.js.in ${OUT}/sw.js @ONLY)
configure_file(${SRC}/manifest.webmanifest.in ${OUT}/manifest.webmanifest @ONLY)
