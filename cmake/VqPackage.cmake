# Installation and the Debian package (scripts/package.sh builds it).
#
# Everything of the platform lies in one install directory, the "Tessarin
# Path" of an installed system (VQ_INSTALL_DIR under the prefix, /opt/vaquor
# in the package): the programs and the code generator plug-in in bin, the
# type files in types, the Vq folders with the default event list and the
# sample program, the import folder with the VQ-70 interface files and
# their application images, and the demo (site file and interface list)
# that a user's first start copies into the user's own data folder. Beside
# it: the programs on the search path (links into bin), the menu entry, the
# icon, and the licence texts of what the programs link.
#
# `cmake --install` does not build: build the target vq_package first.

set(VQ_INSTALL_DIR "opt/vaquor" CACHE STRING "The install directory, relative to the install prefix")
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
# The package installs at /; the maintainer scripts name the directory in full.
set(VQ_PACKAGE_INSTALL_DIR "/${VQ_INSTALL_DIR}")

set(VQ_PACKAGE_PROGRAMS vqwizard vqtool vqsim ovxctl ns2vq_tool qpicg_tool EventListEditor)
set(_vq_installed)
foreach(t ${VQ_PACKAGE_PROGRAMS})
  if(TARGET ${t})
    install(TARGETS ${t} RUNTIME DESTINATION ${VQ_INSTALL_DIR}/bin)
    list(APPEND _vq_installed ${t})
  endif()
endforeach()
if(TARGET qpicg_plugin)
  install(TARGETS qpicg_plugin LIBRARY DESTINATION ${VQ_INSTALL_DIR}/bin)
  list(APPEND _vq_installed qpicg_plugin)
endif()
add_custom_target(vq_package DEPENDS ${_vq_installed})

set(_demo ${CMAKE_SOURCE_DIR}/demo)
install(DIRECTORY ${_demo}/types/ DESTINATION ${VQ_INSTALL_DIR}/types)
install(DIRECTORY ${_demo}/Vq/ DESTINATION ${VQ_INSTALL_DIR}/Vq)
install(DIRECTORY DESTINATION ${VQ_INSTALL_DIR}/Vq/CompressedDB)
install(DIRECTORY ${_demo}/Import DESTINATION ${VQ_INSTALL_DIR})
# The site file names its interface files relative to itself ("../Import").
install(FILES ${_demo}/sites/demo-plant.json ${_demo}/interfaces.json DESTINATION ${VQ_INSTALL_DIR}/demo)

# An application image beside each VQ-70 interface file, written by the
# vqsim just installed: the older version's the smaller, so the two differ.
if(TARGET vqsim)
  install(CODE "
    set(_dir \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${VQ_INSTALL_DIR}/Import/Quillane/vq\")
    foreach(_v_size \"Version 1.0=49152\" \"Version 1.1=65536\")
      string(REPLACE \"=\" \";\" _pair \"\${_v_size}\")
      list(GET _pair 0 _v)
      list(GET _pair 1 _size)
      execute_process(COMMAND \"$<TARGET_FILE:vqsim>\" apb --program-id 900001013C8A0400 --size \${_size}
                              \"\${_dir}/\${_v}/vq70.apb\"
                      RESULT_VARIABLE _rc)
      if(NOT _rc EQUAL 0)
        message(FATAL_ERROR \"vqsim apb failed for \${_v}\")
      endif()
    endforeach()")
endif()

# On the search path: relative links, so that the tree can be staged anywhere.
set(_links ${CMAKE_BINARY_DIR}/package-links)
file(MAKE_DIRECTORY ${_links})
file(RELATIVE_PATH _up /usr/bin /${VQ_INSTALL_DIR}/bin)
foreach(name vqwizard vqtool vqsim ovxctl ns2vq qpicg EventListEditor)
  file(CREATE_LINK ${_up}/${name} ${_links}/${name} SYMBOLIC)
  install(FILES ${_links}/${name} DESTINATION usr/bin)
endforeach()

install(FILES ${CMAKE_SOURCE_DIR}/packaging/vaquor-wizard.desktop DESTINATION usr/share/applications)
install(FILES ${CMAKE_SOURCE_DIR}/src/res/app128.png DESTINATION usr/share/icons/hicolor/128x128/apps
        RENAME vaquor-wizard.png)

# Licence texts: ours, and Debian's copyright file of each library the
# programs link (header-only ones included, they are compiled in).
install(FILES ${CMAKE_SOURCE_DIR}/packaging/copyright DESTINATION usr/share/doc/vaquor)
set(VQ_LINKED_PACKAGES libqt6core6 libqt6gui6 libqt6widgets6 libsqlite3-0 zlib1g nlohmann-json3-dev
    libcli11-dev libstdc++6 libgcc-s1 libc6)
foreach(pkg ${VQ_LINKED_PACKAGES})
  set(_text /usr/share/doc/${pkg}/copyright)
  if(EXISTS ${_text})
    file(REAL_PATH ${_text} _text)
    install(FILES ${_text} DESTINATION usr/share/doc/vaquor/licences RENAME ${pkg})
  else()
    message(WARNING "No licence text of ${pkg} (${_text}); the package will lack it")
  endif()
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vaquor)
set(CPACK_PACKAGE_VENDOR Quillane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Quillane <support@quillane.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Vaquor Loading Wizard for VQ units")
set(CPACK_PACKAGE_DESCRIPTION
    "Compresses a network database into a .q70 file and loads it, with an application image, an event list and an interpreted program, into VQ-70 and VQ-71 units; with vqtool, ovxctl, vqsim, the event list editor and a demo plant.")
set(CPACK_PACKAGING_INSTALL_PREFIX /)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(_scripts ${CMAKE_BINARY_DIR}/package-scripts)
file(READ ${CMAKE_SOURCE_DIR}/packaging/tessarin-path.sh _snippet)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/packaging/tessarin-path.sh)
string(CONFIGURE "${_snippet}" VQ_TESSARIN_PATH_SH @ONLY)
foreach(s postinst prerm postrm)
  configure_file(${CMAKE_SOURCE_DIR}/packaging/${s}.in ${_scripts}/${s} @ONLY
                 FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                  WORLD_READ WORLD_EXECUTE)
  list(APPEND CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${_scripts}/${s})
endforeach()
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
include(CPack)
