# Writes the resource list for glib-compile-resources: every file of the built
# interface under /com/zavro/pdf/ui and the window icons under
# /com/zavro/pdf/icons. Run with -DDIST=… -DICONS=… -DOUT=….
file(GLOB_RECURSE ui_files RELATIVE "${DIST}" "${DIST}/*")
list(SORT ui_files)
set(xml "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<gresources>\n")
string(APPEND xml "  <gresource prefix=\"/com/zavro/pdf/ui\">\n")
foreach(f ${ui_files})
  # Already-compressed formats gain nothing from another pass.
  if(f MATCHES "\\.(png|jpe?g|gif|webp|woff2?)$")
    string(APPEND xml "    <file alias=\"${f}\">${DIST}/${f}</file>\n")
  else()
    string(APPEND xml "    <file alias=\"${f}\" compressed=\"true\">${DIST}/${f}</file>\n")
  endif()
endforeach()
string(APPEND xml "  </gresource>\n  <gresource prefix=\"/com/zavro/pdf/icons\">\n")
file(GLOB icon_files RELATIVE "${ICONS}" "${ICONS}/zavro-pdf-*.png")
foreach(f ${icon_files})
  string(APPEND xml "    <file alias=\"${f}\">${ICONS}/${f}</file>\n")
endforeach()
string(APPEND xml "  </gresource>\n</gresources>\n")
file(WRITE "${OUT}" "${xml}")
