# Run by the install step: writes the helper's systemd unit for the prefix
# being installed to. Expects TAVRINVPN_HELPER_DIR (absolute, or relative to
# the prefix), UNIT_TEMPLATE and UNIT_OUTPUT.
cmake_path(ABSOLUTE_PATH TAVRINVPN_HELPER_DIR BASE_DIRECTORY "${CMAKE_INSTALL_PREFIX}" NORMALIZE
           OUTPUT_VARIABLE helper_dir)
set(TAVRINVPN_HELPER_PATH "${helper_dir}/tavrinvpn-helper")
configure_file("${UNIT_TEMPLATE}" "${UNIT_OUTPUT}" @ONLY)
