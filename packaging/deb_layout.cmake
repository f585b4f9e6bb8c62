# SPDX-License-Identifier: MIT
# Run by cpack on the staged files of the Debian package, before the package
# is made: what a package has that an installation from source has not.
set(usr "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")

# The programs lose the compiler's notes too, as Debian strips its packages'.
file(GLOB programs "${usr}/bin/*")
foreach(program IN LISTS programs)
  execute_process(COMMAND "${CPACK_ZAV_STRIP}" --remove-section=.comment --remove-section=.note "${program}"
                  COMMAND_ERROR_IS_FATAL ANY)
endforeach()

# What lintian is to take as meant, with the reasons.
file(MAKE_DIRECTORY "${usr}/share/lintian/overrides")
file(COPY_FILE "${CPACK_ZAV_LINTIAN_OVERRIDES}" "${usr}/share/lintian/overrides/zavfiles")

# The package installs under /usr, where Debian's zsh reads the completions
# of packages from vendor-completions; a build configured for a local prefix
# put them where zsh reads local ones.
if(DEFINED CPACK_ZAV_ZSH_COMPLETION_DIR)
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
endif()
