# Read by CPack once per generator: the Debian package installs under /usr; the tarball holds
# the same tree under its top folder (quorvel-<version>-linux-x86_64/bin/quorvel, ...).
if(CPACK_GENERATOR STREQUAL "DEB")
  set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
else()
  set(CPACK_PACKAGING_INSTALL_PREFIX "/")
endif()
