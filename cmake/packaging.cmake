# Installing and packaging, from the same build as the program:
#   cmake --install build/native --prefix P    bin/, share/man/, share/doc/, completion
#   cpack -G DEB   (in build/native)            discmix_VERSION_ARCH.deb
#   cpack -G ZIP   (in build/windows)           discmix-VERSION-win64.zip
# The version is PROJECT_VERSION throughout; tools/check-packages builds both
# packages and checks them.

set(DISCMIX_SUMMARY "split the files of a folder into disc-sized folders")
set(DISCMIX_MAINTAINER "discmix maintainers <maintainers@discmix.invalid>")
set(DISCMIX_PACKAGING "${CMAKE_CURRENT_SOURCE_DIR}/packaging")
set(DISCMIX_GENERATED "${CMAKE_CURRENT_BINARY_DIR}/packaging")
file(MAKE_DIRECTORY "${DISCMIX_GENERATED}")

if(WIN32)
  # Version information and icon, for Explorer's Properties and the icon that
  # a folder is dropped on.
  enable_language(RC)
  set(DISCMIX_ICON "${DISCMIX_PACKAGING}/windows/discmix.ico")
  set(DISCMIX_DESCRIPTION "discmix: ${DISCMIX_SUMMARY}")
  configure_file("${DISCMIX_PACKAGING}/windows/discmix.rc.in" "${DISCMIX_GENERATED}/discmix.rc"
                 @ONLY)
  set_source_files_properties("${DISCMIX_GENERATED}/discmix.rc" PROPERTIES
                              OBJECT_DEPENDS "${DISCMIX_ICON}")
  target_sources(discmix PRIVATE "${DISCMIX_GENERATED}/discmix.rc")

  # The zip holds the program and its texts side by side, the texts with
  # Windows line ends.
  set(texts)
  # The zip's README is a short guide for Windows users, not this project's own.
  foreach(pair "packaging/windows/README.txt;README.txt" "LICENSE;LICENSE.txt")
    list(GET pair 0 in)
    list(GET pair 1 out)
    add_custom_command(OUTPUT "${DISCMIX_GENERATED}/${out}"
      COMMAND ${CMAKE_COMMAND} -DIN=${CMAKE_CURRENT_SOURCE_DIR}/${in}
              -DOUT=${DISCMIX_GENERATED}/${out} -P ${DISCMIX_PACKAGING}/crlf.cmake
      DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/${in}" "${DISCMIX_PACKAGING}/crlf.cmake"
      COMMENT "Writing ${out} with Windows line ends" VERBATIM)
    list(APPEND texts "${DISCMIX_GENERATED}/${out}")
  endforeach()
  add_custom_target(discmix_packaging ALL DEPENDS ${texts})

  install(TARGETS discmix RUNTIME DESTINATION .)
  install(FILES ${texts} DESTINATION .)
else()
  include(GNUInstallDirs)
  configure_file("${DISCMIX_PACKAGING}/discmix.1.in" "${DISCMIX_GENERATED}/discmix.1" @ONLY)

  # What a Debian package carries besides: the manual page and the Debian
  # changelog compressed, and the copyright file.
  set(gzipped)
  foreach(pair "${DISCMIX_GENERATED}/discmix.1;discmix.1.gz"
               "${DISCMIX_PACKAGING}/debian/changelog;changelog.gz")
    list(GET pair 0 in)
    list(GET pair 1 out)
    add_custom_command(OUTPUT "${DISCMIX_GENERATED}/${out}"
      COMMAND ${CMAKE_COMMAND} -DIN=${in} -DOUT=${DISCMIX_GENERATED}/${out}
              -P ${DISCMIX_PACKAGING}/gzip.cmake
      DEPENDS "${in}" "${DISCMIX_PACKAGING}/gzip.cmake"
      COMMENT "Compressing ${out}" VERBATIM)
    list(APPEND gzipped "${DISCMIX_GENERATED}/${out}")
  endforeach()
  add_custom_target(discmix_packaging ALL DEPENDS ${gzipped})

  # Components: a plain install takes all but "debian"; the Debian package
  # takes "program", "readme" and "debian" (its licence is in the copyright
  # file, its manual page compressed).
  install(TARGETS discmix RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}" COMPONENT program)
  install(FILES "${DISCMIX_PACKAGING}/bash-completion/discmix"
          DESTINATION "${CMAKE_INSTALL_DATADIR}/bash-completion/completions" COMPONENT program)
  install(FILES "${DISCMIX_GENERATED}/discmix.1" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1"
          COMPONENT manual)
  install(FILES README.md DESTINATION "${CMAKE_INSTALL_DOCDIR}" COMPONENT readme)
  install(FILES LICENSE DESTINATION "${CMAKE_INSTALL_DOCDIR}" COMPONENT licence)
  install(FILES "${DISCMIX_GENERATED}/discmix.1.gz" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1"
          COMPONENT debian EXCLUDE_FROM_ALL)
  install(FILES "${DISCMIX_PACKAGING}/debian/copyright" "${DISCMIX_GENERATED}/changelog.gz"
          DESTINATION "${CMAKE_INSTALL_DOCDIR}" COMPONENT debian EXCLUDE_FROM_ALL)
endif()

set(CPACK_PACKAGE_NAME discmix)
set(CPACK_PACKAGE_VENDOR "the discmix authors")
set(CPACK_PACKAGE_CONTACT "${DISCMIX_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${DISCMIX_SUMMARY}")
# The long description, in lines that fit the package listings.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "discmix splits the contents of one folder into groups that each fit one\n"
  "disc, ready to burn one disc at a time. It fills the folders Disc1,\n"
  "Disc2, ... inside the folder, largest file first, by moving each file\n"
  "under its own relative path, and writes every move to a log first, so\n"
  "that a run can be undone.\n"
  "\n"
  "It can plan for real media (CD, DVD, Blu-ray) as mastered with ISO 9660,\n"
  "Rock Ridge and Joliet, search for a plan with fewer discs, and show a\n"
  "plan without touching anything.")
set(CPACK_RESOURCE_FILE_LICENSE "${CMAKE_CURRENT_SOURCE_DIR}/LICENSE")
set(CPACK_STRIP_FILES TRUE)
set(CPACK_SOURCE_GENERATOR "")

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME win64)
  # Explorer's "Extract all" makes the folder; the zip adds none of its own.
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${DISCMIX_MAINTAINER}")
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # Only the Debian components (see above); other generators take everything.
  set(CPACK_PROJECT_CONFIG_FILE "${DISCMIX_GENERATED}/cpack-project.cmake")
  file(CONFIGURE OUTPUT "${CPACK_PROJECT_CONFIG_FILE}" CONTENT [[
if(CPACK_GENERATOR STREQUAL "DEB")
  set(CPACK_INSTALL_CMAKE_PROJECTS
      "@CMAKE_BINARY_DIR@;discmix;program;/;@CMAKE_BINARY_DIR@;discmix;readme;/;@CMAKE_BINARY_DIR@;discmix;debian;/")
endif()
]] @ONLY)
endif()
include(CPack)

# The sanitizer build runs the same program code; these tests need it once.
if(DISCMIX_TESTS AND NOT DISCMIX_SANITIZE AND NOT DISCMIX_TSAN)
  add_subdirectory(tests/packaging)
endif()
