# Run by `cmake --install`: writes a file that names installed paths (the desktop entry, the
# polkit action) for the prefix being installed into, which --prefix may change after configure.
# Given: MOLVARA_BINDIR, MOLVARA_LIBEXECDIR (GNUInstallDirs values), MOLVARA_TEMPLATE, MOLVARA_OUTPUT.
foreach(dir BINDIR LIBEXECDIR)
  if(IS_ABSOLUTE "${MOLVARA_${dir}}")
    set(installed_${dir} "${MOLVARA_${dir}}")
  else()
    set(installed_${dir} "${CMAKE_INSTALL_PREFIX}/${MOLVARA_${dir}}")
  endif()
endforeach()
set(MOLVARA_INSTALLED_PROGRAM "${installed_BINDIR}/molvara-mail")
set(MOLVARA_INSTALLED_HELPER "${installed_LIBEXECDIR}/molvara-mail/molvara-admin-helper")
configure_file("${MOLVARA_TEMPLATE}" "${MOLVARA_OUTPUT}" @ONLY)
