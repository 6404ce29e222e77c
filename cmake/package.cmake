# Packages of what the install rules put in place, made by `cpack` in a build folder: a
# Debian package from a Linux build (quarn_VERSION_amd64.deb) and a zip from the Windows
# build (quarn-VERSION-win64.zip, with the command, libquarn.dll, Quarn.dll and the viewer in
# bin/).
set(CPACK_PACKAGE_NAME quarn)
set(CPACK_PACKAGE_VENDOR "quarn developers")
set(CPACK_PACKAGE_CONTACT "quarn developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "CPU benchmark: a fixed ray-traced scene rendered with one worker per processor")
set(CPACK_PACKAGE_DESCRIPTION
  "The shared library libquarn with its C header, CMake package and pkg-config file, the quarn command, and the managed binding Quarn.dll with its desktop viewer.")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME win64)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "${CPACK_PACKAGE_DESCRIPTION_SUMMARY}\n${CPACK_PACKAGE_DESCRIPTION}")
  # The dependencies of the library and the command are read from their ELF files by
  # dpkg-shlibdeps (package dpkg-dev); the library in the package itself is found through
  # the command's RPATH.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
  if(TARGET quarn_dotnet)
    # The managed parts are not ELF files: what they need is suggested, not computed.
    set(CPACK_DEBIAN_PACKAGE_SUGGESTS "mono-runtime, libmono-system-windows-forms4.0-cil")
  endif()
endif()

include(CPack)
