# Install rules: the library for C and C++ projects (header, CMake package, pkg-config file),
# the command with its manual, the managed binding and the viewer. Every path is relative to
# the prefix, so an installed tree can be moved or unpacked anywhere (also from a package).
include(CMakePackageConfigHelpers)

set(QUARN_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/quarn CACHE STRING
  "Where quarnConfig.cmake is installed, relative to the prefix")

# --- the library --------------------------------------------------------------------------
# libquarn.so.MAJOR.MINOR.PATCH with its SONAME link libquarn.so.MAJOR and the link
# libquarn.so for linkers; on Windows libquarn.dll in bin/ and its import library in lib/.
install(TARGETS quarn EXPORT quarnTargets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/quarn/quarn.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/quarn)

# find_package(quarn) gives the imported target quarn::quarn.
install(EXPORT quarnTargets NAMESPACE quarn:: DESTINATION ${QUARN_INSTALL_CMAKEDIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/quarnConfig.cmake.in
  ${PROJECT_BINARY_DIR}/quarnConfig.cmake
  INSTALL_DESTINATION ${QUARN_INSTALL_CMAKEDIR})
# Any release of the same major version will do, as for the SONAME (libquarn.so.MAJOR).
write_basic_package_version_file(${PROJECT_BINARY_DIR}/quarnConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/quarnConfig.cmake ${PROJECT_BINARY_DIR}/quarnConfigVersion.cmake
  DESTINATION ${QUARN_INSTALL_CMAKEDIR})

# pkg-config: the prefix is found from the .pc file's own place, so the file stays right
# wherever the tree is installed or unpacked.
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}" OR IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
  message(FATAL_ERROR "quarn: CMAKE_INSTALL_LIBDIR and CMAKE_INSTALL_INCLUDEDIR must be relative to the prefix")
endif()
file(RELATIVE_PATH QUARN_PC_TO_PREFIX /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
string(REGEX REPLACE "/$" "" QUARN_PC_TO_PREFIX "${QUARN_PC_TO_PREFIX}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/quarn.pc.in ${PROJECT_BINARY_DIR}/quarn.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/quarn.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# --- the command --------------------------------------------------------------------------
if(TARGET quarn_cli)
  if(NOT WIN32)
    # The installed command finds the library through its own place: bin/../lib.
    file(RELATIVE_PATH _quarn_bin_to_lib /prefix/${CMAKE_INSTALL_BINDIR} /prefix/${CMAKE_INSTALL_LIBDIR})
    set_target_properties(quarn_cli PROPERTIES INSTALL_RPATH "$ORIGIN/${_quarn_bin_to_lib}")
    configure_file(${PROJECT_SOURCE_DIR}/cli/quarn.1.in ${PROJECT_BINARY_DIR}/quarn.1 @ONLY)
    install(FILES ${PROJECT_BINARY_DIR}/quarn.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endif()
  install(TARGETS quarn_cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  # The schemas of the documents the command writes, for whoever reads them.
  install(FILES ${PROJECT_SOURCE_DIR}/cli/documents/quarn-result.schema.json
                ${PROJECT_SOURCE_DIR}/cli/documents/quarn-compare.schema.json
                ${PROJECT_SOURCE_DIR}/cli/documents/quarn-summarize.schema.json
          DESTINATION ${CMAKE_INSTALL_DOCDIR}/schemas)
endif()
# The job engine recipes, where the docs point slurm.conf: share/quarn/deploy/slurm/quarn-epilog.
install(PROGRAMS ${PROJECT_SOURCE_DIR}/deploy/slurm/quarn-epilog
                 ${PROJECT_SOURCE_DIR}/deploy/slurm/quarn-healthcheck
                 ${PROJECT_SOURCE_DIR}/deploy/slurm/quarn-drain
                 ${PROJECT_SOURCE_DIR}/deploy/slurm/submit
                 ${PROJECT_SOURCE_DIR}/deploy/slurm/quarn-stress.sbatch
                 ${PROJECT_SOURCE_DIR}/deploy/slurm/quarn-benchmark.sbatch
                 ${PROJECT_SOURCE_DIR}/deploy/slurm/quarn-summary.sbatch
        DESTINATION ${CMAKE_INSTALL_DATADIR}/quarn/deploy/slurm)
install(FILES ${PROJECT_SOURCE_DIR}/deploy/kubernetes/quarn-screen.yaml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/quarn/deploy/kubernetes)
# The alert rules, where the docs point prometheus.yml, and the timed screen's units.
install(FILES ${PROJECT_SOURCE_DIR}/deploy/prometheus/quarn-rules.yml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/quarn/deploy/prometheus)
install(FILES ${PROJECT_SOURCE_DIR}/deploy/systemd/quarn-screen.service
              ${PROJECT_SOURCE_DIR}/deploy/systemd/quarn-screen.timer
        DESTINATION ${CMAKE_INSTALL_DATADIR}/quarn/deploy/systemd)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/CHANGELOG.md
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs
        FILES_MATCHING PATTERN "*.md")

# --- the managed binding and the viewer ----------------------------------------------------
# On Windows they go beside libquarn.dll, where the .NET runtime looks for it. Elsewhere they
# go to lib/quarn/ with a link to the library's SONAME there, which Mono tries first (the
# folder of the assembly), and the viewer gets a launcher in bin/.
if(TARGET quarn_dotnet)
  if(WIN32)
    set(_quarn_managed_dir ${CMAKE_INSTALL_BINDIR})
  else()
    set(_quarn_managed_dir ${CMAKE_INSTALL_LIBDIR}/quarn)
  endif()
  install(FILES ${QUARN_DOTNET_DIR}/Quarn.dll ${QUARN_DOTNET_DIR}/Quarn.xml DESTINATION ${_quarn_managed_dir})
  if(TARGET quarn_viewer)
    install(FILES ${QUARN_DOTNET_DIR}/QuarnViewer.exe DESTINATION ${_quarn_managed_dir})
  endif()
  if(NOT WIN32)
    install(FILES ${QUARN_DOTNET_DIR}/Quarn.dll.config DESTINATION ${_quarn_managed_dir})
    set(_quarn_soname libquarn.so.${PROJECT_VERSION_MAJOR})
    set(_quarn_link_dir ${PROJECT_BINARY_DIR}/managed-install)
    file(MAKE_DIRECTORY ${_quarn_link_dir})
    file(RELATIVE_PATH _quarn_managed_to_lib /prefix/${_quarn_managed_dir}
      /prefix/${CMAKE_INSTALL_LIBDIR}/${_quarn_soname})
    file(CREATE_LINK ${_quarn_managed_to_lib} ${_quarn_link_dir}/${_quarn_soname} SYMBOLIC)
    install(FILES ${_quarn_link_dir}/${_quarn_soname} DESTINATION ${_quarn_managed_dir})
    if(TARGET quarn_viewer)
      file(RELATIVE_PATH QUARN_BIN_TO_MANAGED /prefix/${CMAKE_INSTALL_BINDIR} /prefix/${_quarn_managed_dir})
      configure_file(${CMAKE_CURRENT_LIST_DIR}/quarn-viewer.in ${_quarn_link_dir}/quarn-viewer @ONLY)
      install(PROGRAMS ${_quarn_link_dir}/quarn-viewer DESTINATION ${CMAKE_INSTALL_BINDIR})
    endif()
  endif()
endif()
