# `make package`: the install tree (bin/quorvel, the desktop entry, the icons in the hicolor
# theme) as a Debian package and as a relocatable tarball of the same tree, which is the form
# the in-app updater replaces in place. Files land in build/packages/.
if(NOT TARGET quorvel)
  return()
endif()

# The package step installs what `make build` built; it does not run the whole build again.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
set(QUORVEL_APP_ID "app.quorvel.desktop")
install(TARGETS quorvel RUNTIME DESTINATION bin)
install(FILES ${PROJECT_SOURCE_DIR}/resources/linux/${QUORVEL_APP_ID}.desktop DESTINATION share/applications)
foreach(size 32 48 64 128 256)
  install(FILES ${PROJECT_SOURCE_DIR}/resources/icons/${size}x${size}.png
    DESTINATION share/icons/hicolor/${size}x${size}/apps RENAME ${QUORVEL_APP_ID}.png)
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/resources/icons/scalable.svg
  DESTINATION share/icons/hicolor/scalable/apps RENAME ${QUORVEL_APP_ID}.svg)
install(FILES ${PROJECT_SOURCE_DIR}/resources/linux/copyright DESTINATION share/doc/quorvel)

set(CPACK_PACKAGE_NAME "quorvel")
set(CPACK_PACKAGE_VENDOR "Quorvel")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Desktop client for confidential AI chat")
set(CPACK_PACKAGE_CONTACT "Quorvel <packages@quorvel.app>")
set(CPACK_PACKAGE_FILE_NAME "quorvel-${PROJECT_VERSION}-linux-x86_64")
set(CPACK_OUTPUT_FILE_PREFIX "${CMAKE_BINARY_DIR}/packages")
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR "DEB;TGZ")
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_PROJECT_CONFIG_FILE "${CMAKE_CURRENT_LIST_DIR}/QuorvelCPackPerGenerator.cmake")

set(CPACK_DEBIAN_PACKAGE_SECTION "net")
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE "amd64")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# A font with Chinese glyphs: without one the Chinese interface is drawn as empty boxes.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "xdg-utils, fonts-noto-cjk | fonts-wqy-microhei | fonts-wqy-zenhei")
set(CPACK_PACKAGE_DESCRIPTION "Quorvel talks to attested inference engines over an end-to-end encrypted channel and keeps chats as Markdown files on this computer.")
set(CPACK_DEBIAN_FILE_NAME "quorvel_${PROJECT_VERSION}_amd64.deb")

include(CPack)
