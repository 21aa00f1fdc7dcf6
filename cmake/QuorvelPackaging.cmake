# `make package`: the install tree as a Debian package and as a relocatable tarball of the same
# tree, which is the form the in-app updater replaces in place. Files land in build/packages/.
#
#   bin/quorvel                                   the program
#   lib/quorvel/kiv-envelope-signing-seed.hex     the envelope-signing seed (QUORVEL_SIGNING_SEED_FILE)
#   share/applications, share/icons, share/metainfo, share/man/man1, share/doc/quorvel
#
# A development build packages the checkout's development seed (made when missing) and says it is
# a development build; a release build packages only the settings it was configured with
# (cmake/QuorvelBuildSettings.cmake refuses an incomplete or development release).
if(NOT TARGET quorvel)
  return()
endif()

# The package step installs what `make build` built; it does not run the whole build again.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
set(QUORVEL_APP_ID "app.quorvel.desktop")
set(_linux ${PROJECT_SOURCE_DIR}/resources/linux)
set(_generated ${CMAKE_BINARY_DIR}/packaging)

# Files made for the package: the copyright file from the page's lock file, the compressed
# changelog and manual page (gzip -n: the same bytes on every build).
find_program(QUORVEL_NODE node REQUIRED)
find_program(QUORVEL_GZIP gzip REQUIRED)
add_custom_command(OUTPUT ${_generated}/copyright
  COMMAND ${CMAKE_COMMAND} -E make_directory ${_generated}
  COMMAND ${QUORVEL_NODE} ${PROJECT_SOURCE_DIR}/scripts/debian-copyright.mjs ${_generated}/copyright
  DEPENDS ${PROJECT_SOURCE_DIR}/web/package-lock.json ${PROJECT_SOURCE_DIR}/scripts/debian-copyright.mjs
          ${PROJECT_SOURCE_DIR}/scripts/licence-texts.mjs
  COMMENT "Copyright file of the bundled code")
add_custom_command(OUTPUT ${_generated}/changelog.gz ${_generated}/quorvel.1.gz
  COMMAND ${CMAKE_COMMAND} -E make_directory ${_generated}
  COMMAND sh -c "\"$0\" -9n <\"$1\" >\"$2\"" ${QUORVEL_GZIP} ${PROJECT_SOURCE_DIR}/debian/changelog ${_generated}/changelog.gz
  COMMAND sh -c "\"$0\" -9n <\"$1\" >\"$2\"" ${QUORVEL_GZIP} ${_linux}/quorvel.1 ${_generated}/quorvel.1.gz
  DEPENDS ${PROJECT_SOURCE_DIR}/debian/changelog ${_linux}/quorvel.1
  VERBATIM)
set(_package_files ${_generated}/copyright ${_generated}/changelog.gz ${_generated}/quorvel.1.gz)
if(NOT QUORVEL_RELEASE AND QUORVEL_SIGNING_SEED_FILE STREQUAL QUORVEL_DEVELOPMENT_SEED_FILE)
  # The development package chats with the development gateway: it carries the checkout's seed.
  add_custom_command(OUTPUT ${QUORVEL_DEVELOPMENT_SEED_FILE}
    COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/development-seed.sh ${QUORVEL_DEVELOPMENT_SEED_FILE})
  list(APPEND _package_files ${QUORVEL_DEVELOPMENT_SEED_FILE})
endif()
add_custom_target(quorvel_package_files ALL DEPENDS ${_package_files})

install(TARGETS quorvel RUNTIME DESTINATION bin)
if(NOT QUORVEL_SIGNING_SEED_FILE STREQUAL "")
  install(FILES ${QUORVEL_SIGNING_SEED_FILE} DESTINATION lib/quorvel RENAME kiv-envelope-signing-seed.hex
    PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endif()
install(FILES ${_linux}/${QUORVEL_APP_ID}.desktop DESTINATION share/applications)
install(FILES ${_linux}/${QUORVEL_APP_ID}.metainfo.xml DESTINATION share/metainfo)
foreach(size 32 48 64 128 256)
  install(FILES ${PROJECT_SOURCE_DIR}/resources/icons/${size}x${size}.png
    DESTINATION share/icons/hicolor/${size}x${size}/apps RENAME ${QUORVEL_APP_ID}.png)
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/resources/icons/scalable.svg
  DESTINATION share/icons/hicolor/scalable/apps RENAME ${QUORVEL_APP_ID}.svg)
install(FILES ${_generated}/copyright ${_generated}/changelog.gz DESTINATION share/doc/quorvel)
install(FILES ${_generated}/quorvel.1.gz DESTINATION share/man/man1)
# Lintian overrides, each with its reason in the file.
install(FILES ${_linux}/lintian-overrides DESTINATION share/lintian/overrides RENAME quorvel)

set(CPACK_PACKAGE_NAME "quorvel")
set(CPACK_PACKAGE_VENDOR "Quorvel")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop client for confidential AI chat")
set(CPACK_PACKAGE_CONTACT "Quorvel <packages@quorvel.app>")
set(CPACK_PACKAGE_FILE_NAME "quorvel-${PROJECT_VERSION}-linux-x86_64")
set(CPACK_OUTPUT_FILE_PREFIX "${CMAKE_BINARY_DIR}/packages")
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR "DEB;TGZ")
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_PROJECT_CONFIG_FILE "${CMAKE_CURRENT_LIST_DIR}/QuorvelCPackPerGenerator.cmake")

set(CPACK_DEBIAN_PACKAGE_SECTION "net")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE "amd64")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://quorvel.ai")
# A font with Chinese glyphs: without one the Chinese interface is drawn as empty boxes.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "xdg-utils, fonts-noto-cjk | fonts-wqy-microhei | fonts-wqy-zenhei")
if(QUORVEL_RELEASE)
  set(_kind "")
else()
  set(_kind "\n\nThis is a development build: it accepts the local development gateway's\nevidence and is meant for testing only.")
endif()
# The extended description (CPack puts the summary above it, indents each line and marks blank
# lines): lines of at most 80 characters.
set(CPACK_PACKAGE_DESCRIPTION "Quorvel talks to attested inference engines over an end-to-end encrypted
channel and keeps chats as Markdown files on this computer.${_kind}")
set(CPACK_DEBIAN_FILE_NAME "quorvel_${PROJECT_VERSION}_amd64.deb")
# Folders the package shares with the system get the usual modes.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

include(CPack)
