# Installation and the Debian package. The viewer goes to bin/, its SVG render helper to
# libexec/orvane/ (the viewer finds it relative to its own location, see ORVANE_SVG_HELPER_RELATIVE_DIR
# in src/decode), and on Linux the desktop entry, metainfo and icons under share/.
# Only the "viewer" component is installed and packaged: tests, benchmarks and the probe stay in
# the build tree.
include(GNUInstallDirs)

install(TARGETS orvane RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT viewer)
if(TARGET orvane-svg-render)
  install(TARGETS orvane-svg-render RUNTIME DESTINATION ${ORVANE_SVG_HELPER_INSTALL_DIR}
          COMPONENT viewer)
endif()
if(NOT WIN32)
  # A stripped install (cmake --install --strip, CPack's CPACK_STRIP_FILES) also drops the
  # .comment and .note sections that strip keeps, as Debian's dh_strip does.
  set(stripped "\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/orvane")
  if(TARGET orvane-svg-render)
    list(APPEND stripped
         "\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${ORVANE_SVG_HELPER_INSTALL_DIR}/orvane-svg-render")
  endif()
  install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
      foreach(file ${stripped})
        execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
                                \"\${file}\" COMMAND_ERROR_IS_FATAL ANY)
      endforeach()
    endif()" COMPONENT viewer)
endif()

if(UNIX AND NOT APPLE)
  add_subdirectory(${CMAKE_SOURCE_DIR}/packaging/linux ${CMAKE_BINARY_DIR}/packaging/linux)

  set(CPACK_PACKAGE_NAME orvane)
  set(CPACK_PACKAGE_VENDOR "The Orvane developers")
  set(CPACK_PACKAGE_CONTACT "The Orvane developers <dev@orvane.io>")
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "fast picture viewer")
  set(CPACK_PACKAGE_DESCRIPTION
      "Opens one picture or one folder, shows it fitted in one window and steps\nthrough every other picture of the folder in natural order. Reads JPEG, PNG,\nBMP, TIFF, WebP, animated GIF, ICO and SVG (plain or gzip-compressed).")
  set(CPACK_GENERATOR DEB)
  set(CPACK_COMPONENTS_ALL viewer)
  set(CPACK_DEB_COMPONENT_INSTALL OFF)
  set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_STRIP_FILES ON)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  # The Debian revision: packaging/linux/changelog's first entry is this version.
  set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
  set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # dpkg-shlibdeps sees only what is linked; SDL2 loads libGL.so.1 (GLX) at run time.
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libgl1")
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
  # SVG text needs a font the system's fontconfig finds; the viewer's own text is compiled in.
  # SDL draws a Wayland window's title bar through libdecor, which needs its cairo plugin.
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-dejavu-core | fonts-noto-core, xdg-desktop-portal | zenity, libdecor-0-plugin-1-cairo")
  include(CPack)
endif()
