# Icon 200: one hand-drawn SVG, rendered at build time to every PNG size the window
# and the hicolor theme use. The PNGs are compiled into the executable under
# :/vantro/icons, where the platform collects every size for the window icon.
find_program(RSVG_CONVERT rsvg-convert REQUIRED)  # Debian package librsvg2-bin

set(VANTRO_ICON_SVG ${CMAKE_CURRENT_SOURCE_DIR}/icons/vantro.svg)
set(VANTRO_ICON_DIR ${CMAKE_CURRENT_BINARY_DIR}/icons)

set(vantro_icon_pngs)
foreach(size IN LISTS VANTRO_ICON_SIZES)
  set(png ${VANTRO_ICON_DIR}/vantro-${size}.png)
  add_custom_command(OUTPUT ${png}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${VANTRO_ICON_DIR}
    COMMAND ${RSVG_CONVERT} --width ${size} --height ${size} --output ${png} ${VANTRO_ICON_SVG}
    DEPENDS ${VANTRO_ICON_SVG}
    COMMENT "Rendering the ${size}x${size} icon"
    VERBATIM)
  list(APPEND vantro_icon_pngs ${png})
endforeach()

qt_add_resources(vantro_resources vantro_icons
  PREFIX /vantro/icons
  BASE ${VANTRO_ICON_DIR}
  FILES ${vantro_icon_pngs})
