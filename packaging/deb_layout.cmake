# SPDX-License-Identifier: MIT
# Run by cpack on the staged files of the Debian package, before the package
# is made. The package installs under /usr, where Debian's zsh reads the
# completions of packages from vendor-completions; a build configured for a
# local prefix put them where zsh reads local ones.
set(usr "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")
set(from "${usr}/${CPACK_ZAV_ZSH_COMPLETION_DIR}")
set(to "${usr}/${CPACK_ZAV_ZSH_PACKAGE_DIR}")
if(NOT from STREQUAL to AND IS_DIRECTORY "${from}")
  file(MAKE_DIRECTORY "${to}")
  file(GLOB functions RELATIVE "${from}" "${from}/*")
  foreach(function IN LISTS functions)
    file(RENAME "${from}/${function}" "${to}/${function}")
  endforeach()
  file(REMOVE_RECURSE "${from}")
endif()
